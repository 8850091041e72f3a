// Work that a later start makes pointless: opening a document, laying the pages out, loading
// them. Each start takes a turn, and every earlier turn ends there; work checks its own turn's
// signal after each wait and stops quietly once it is overtaken. The signals are AbortSignals, so
// work that can be cut short (a loading task, a timer) can listen for the end of its turn.

/** A line of turns in which only the latest counts. */
export function createTurns() {
  let controller = new AbortController();
  return {
    /** Ends the current turn and starts the next; answers the new turn's signal. */
    next() {
      controller.abort();
      controller = new AbortController();
      return controller.signal;
    },
    /** Ends the current turn without starting another: everything under way is overtaken. */
    stop() {
      controller.abort();
    },
    /** The signal of the turn under way (already ended after `stop`). */
    get current() {
      return controller.signal;
    },
  };
}
