// Named moments of opening and signing a document on the page's performance timeline, where a
// profiler or a benchmark reads them back (performance.getEntriesByType('mark')) to see which
// stage a wait went to.

/** Marks `name` now, as "vellumark:" and the name. */
export function mark(name) {
  globalThis.performance?.mark?.(`vellumark:${name}`);
}
