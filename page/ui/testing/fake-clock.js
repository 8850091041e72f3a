// A clock whose time moves only when a test says so, with the timers of a window.
export function createFakeClock() {
  let time = 0;
  let nextId = 1;
  const timers = new Map();
  const add = (run, delay, repeat) => {
    const id = nextId++;
    timers.set(id, { run, at: time + delay, every: repeat ? Math.max(delay, 1) : null });
    return id;
  };
  const remove = (id) => timers.delete(id);
  return {
    now: () => time,
    setTimeout: (run, delay = 0) => add(run, delay, false),
    clearTimeout: remove,
    setInterval: (run, delay) => add(run, delay, true),
    clearInterval: remove,
    get pending() {
      return timers.size;
    },
    /** Moves time forward by `ms` without running any timer, as a blocked thread sees it. */
    jump(ms) {
      time += ms;
      for (const timer of timers.values()) timer.at = Math.max(timer.at, time);
    },
    /** Moves time forward by `ms`, running every timer that falls due, in order. */
    advance(ms) {
      const end = time + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        const [id, timer] = due;
        time = timer.at;
        if (timer.every === null) timers.delete(id);
        else timer.at += timer.every;
        timer.run();
      }
      time = end;
    },
  };
}
