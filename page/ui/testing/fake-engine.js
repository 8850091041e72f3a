// The signing engine for the workflow's tests. Like the page's client of the engine's worker, it
// holds every document it prepared until the workflow releases it, and refuses to sign one it let
// go, in the worker's own words: a workflow that forgets which document it shows fails here as it
// would in the window. What a preparation and a signing give is the case's: `prepare(bytes,
// options)` answers { bytes, signatures, showsAsRead } and `sign(prepared, signer, options)` the signing's
// result; both, like every other entry, may be replaced at any time.
export function createFakeEngine(entries = {}) {
  let preparations = 0;
  const handles = new WeakMap();
  const holding = new Set();

  const engine = {
    startAhead: () => {},
    prepare: async (bytes) => ({ bytes, signatures: 0 }),
    sign: async () => ({ pdf: new Uint8Array([7]), signer: 'HOLDER 1' }),

    async preparePdf(bytes, options) {
      const handle = ++preparations;
      const { bytes: prepared, signatures, showsAsRead } = await engine.prepare(bytes, options);
      return engine.hold(Object.freeze({ bytes: prepared, signatures, showsAsRead }), handle);
    },
    async signPdf(prepared, signer, options) {
      const handle = handles.get(prepared);
      if (handle === undefined) throw new Error('signPdf takes a document that preparePdf gave');
      if (!holding.has(prepared)) throw new Error(`the signing engine no longer holds prepared document ${handle}`);
      return engine.sign(prepared, signer, options);
    },
    release(prepared) {
      holding.delete(prepared);
    },

    /** Holds `prepared` as though this engine had prepared it: a document open when a case starts. */
    hold(prepared, handle = ++preparations) {
      handles.set(prepared, handle);
      holding.add(prepared);
      return prepared;
    },
    /** The documents held, in the order their preparations ended. */
    held: () => [...holding],
  };
  return Object.assign(engine, entries);
}
