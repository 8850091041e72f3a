// Tells when the PDF renderer's worker has died. A worker that throws or cannot read a message
// says so with an event; one that was terminated or closed itself says nothing at all, and every
// call to it would wait forever. So the page pings it, and a worker that has sent nothing, not
// even an answer to several pings, for longer than a busy PDF.js worker ever stays silent counts
// as dead.

export const PING = 'rendererPing';
export const PONG = 'rendererPong';
const PING_INTERVAL = 1000;
const SILENCE_LIMIT = 15000;
// Pings that must go unanswered besides the silence: the page's own thread may have been too
// busy to take the answers in, and one more round lets them arrive.
const UNANSWERED_PINGS = 2;

/**
 * Watches `worker` (a Worker, or anything with the same events and postMessage). `clock` gives
 * `now`, `setInterval` and `clearInterval`. Answers `died`, a promise that rejects with the
 * failure once the worker is dead (and never resolves), and `stop`, which ends the watch.
 */
export function watchWorker(worker, clock) {
  let lastHeard = clock.now();
  let unanswered = 0;
  let pings = 0;
  let declare;
  const died = new Promise((_, reject) => {
    declare = reject;
  });
  // Nobody may be waiting on the worker when it dies.
  died.catch(() => {});

  const heard = () => {
    lastHeard = clock.now();
    unanswered = 0;
  };
  const die = (reason) => {
    stop();
    declare(new Error(reason));
  };
  const failed = (event) => die(`the PDF renderer failed: ${event?.message || 'its worker stopped with an error'}`);
  const unreadable = () => die('the PDF renderer sent a message that could not be read');

  const timer = clock.setInterval(() => {
    if (unanswered >= UNANSWERED_PINGS && clock.now() - lastHeard >= SILENCE_LIMIT) {
      die(`the PDF renderer stopped answering for ${SILENCE_LIMIT / 1000} seconds`);
      return;
    }
    unanswered += 1;
    worker.postMessage({ [PING]: ++pings });
  }, PING_INTERVAL);
  worker.addEventListener('message', heard);
  worker.addEventListener('error', failed);
  worker.addEventListener('messageerror', unreadable);

  function stop() {
    clock.clearInterval(timer);
    worker.removeEventListener('message', heard);
    worker.removeEventListener('error', failed);
    worker.removeEventListener('messageerror', unreadable);
  }

  return { died, stop };
}
