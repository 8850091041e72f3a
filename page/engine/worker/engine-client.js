import { packFailure, unpackFailure } from './failures.js';

// The page's side of the engine in a worker (engine-worker.js): preparePdf gives the page a
// handle of the prepared document, { bytes, signatures, showsAsRead }, whose bytes are the page's
// own copy to show (a viewer shows the same of the bytes given when `showsAsRead`); signPdf takes
// that handle, so the bytes need not travel back. The signer's `sign` and the
// time-stamp transport run here, where the host's commands are.
//
// `startEngine()` starts a worker and gives { port, ready, stopped, stop }: the port to talk to it,
// a promise that it is ready to work (from then on its end is seen), a promise of the reason it
// stopped, and a way to end it. A worker that stopped fails the calls it had, and the next call
// starts another; a document prepared by the one that stopped is handed to the new one from the
// page's copy when it is signed.
//
// The worker keeps every document it prepared until the page releases it (`release`), which the
// page does once the document can no longer be signed. One the page drops without releasing is
// released when it is collected, so that a forgotten release costs memory only for a while.
export function createEngineClient(startEngine) {
  let requests = 0;
  let engine = null;
  let hostCalls = {};
  // For each document the page got: which worker holds it under which number, how many calls
  // under way use it there, and whether the page released it.
  const held = new WeakMap();
  const letGo = ({ owner, handle }) => {
    if (owner === engine && !owner.ended) owner.port.postMessage({ release: handle });
  };
  // A release while a call uses the document reaches the worker once that call has ended, so that
  // the worker never loses a document under a call it was sent.
  const release = (linked) => {
    linked.released = true;
    if (linked.using === 0) letGo(linked);
  };
  const releases = new FinalizationRegistry(release);
  const notHeld = (handle) => new Error(`the signing engine no longer holds prepared document ${handle}`);

  async function using(linked, work) {
    linked.using += 1;
    try {
      return await work();
    } finally {
      linked.using -= 1;
      if (linked.released && linked.using === 0) letGo(linked);
    }
  }

  function stop(stopped, reason) {
    if (stopped.ended) return;
    stopped.ended = true;
    if (engine === stopped) engine = null;
    stopped.stop();
    const failure = new Error(`the signing engine stopped: ${reason}`);
    for (const { reject } of stopped.pending.values()) reject(failure);
    stopped.pending.clear();
  }

  async function answerHost(owner, { call, name, argument }) {
    try {
      const value = await hostCalls[name](argument);
      if (!owner.ended) owner.port.postMessage({ call, value });
    } catch (failure) {
      if (!owner.ended) owner.port.postMessage({ call, failure: packFailure(failure) });
    }
  }

  function start() {
    const started = { ...startEngine(), pending: new Map(), ended: false };
    started.port.addEventListener('message', ({ data }) => {
      if (data.call !== undefined) {
        answerHost(started, data);
        return;
      }
      const request = started.pending.get(data.request);
      if (request === undefined) return;
      started.pending.delete(data.request);
      if ('failure' in data) request.reject(unpackFailure(data.failure));
      else request.resolve(data.value);
    });
    started.port.addEventListener('messageerror', () => stop(started, 'a message from it could not be read'));
    started.stopped.then((reason) => stop(started, reason));
    started.port.start?.();
    return started;
  }

  // The bytes go as a copy whose memory is handed over: one plain copy on the page's thread,
  // where cloning them with the message costs several times more for a 50 MB scan. Bytes the
  // caller hands over go without a copy.
  const ask = (operation, { bytes, ...message }, handOver = false) => {
    engine ??= start();
    const asked = engine;
    return new Promise((resolve, reject) => {
      const request = ++requests;
      asked.pending.set(request, { resolve, reject });
      const copy = handOver ? bytes : bytes?.slice();
      asked.ready.then(() => {
        if (!asked.ended)
          asked.port.postMessage({ request, operation, bytes: copy, ...message }, copy ? [copy.buffer] : []);
      });
    }).then((value) => ({ value, owner: asked }));
  };

  const handOut = ({ value: { handle, bytes, signatures, showsAsRead }, owner }) => {
    const prepared = Object.freeze({ bytes, signatures, showsAsRead });
    const linked = { owner, handle, using: 0, released: false };
    held.set(prepared, linked);
    // The document is its registration's token, so that an explicit release takes back the one
    // on collection and the worker hears of it once.
    releases.register(prepared, linked, prepared);
    return prepared;
  };

  return {
    /**
     * Starts a worker now, unless one runs, so that its code is loaded and running before the
     * first call needs it.
     */
    startAhead() {
      engine ??= start();
    },
    /**
     * Prepares `bytes` for showing and signing. With `handOver`, their memory goes to the worker
     * and the caller's array is left empty: a caller done with them saves a copy of the file.
     */
    async preparePdf(bytes, { handOver = false } = {}) {
      return handOut(await ask('preparePdf', { bytes }, handOver));
    },
    // Verifies a document preparePdf gave, where its worker still holds it, or any bytes.
    // options: { anchors, certificates, now }, as verifySignatures takes them.
    async verifySignatures(document, options) {
      const linked = held.get(document);
      if (linked === undefined || linked.released || linked.owner !== engine || linked.owner.ended) {
        return (await ask('verifySignatures', { bytes: document.bytes ?? document, options })).value;
      }
      return using(linked, async () => (await ask('verifySignatures', { handle: linked.handle, options })).value);
    },
    // One signing at a time, as the controller runs them: the host calls go to this signing's
    // signer and transport.
    async signPdf(prepared, signer, { signingTime = new Date(), stamps, timestamp } = {}) {
      const linked = held.get(prepared);
      if (linked === undefined) throw new Error('signPdf takes a document that preparePdf gave');
      if (linked.released) throw notHeld(linked.handle);
      return using(linked, async () => {
        if (linked.owner !== engine || linked.owner.ended) {
          const { value, owner } = await ask('reopenPrepared', { bytes: prepared.bytes });
          Object.assign(linked, { owner, handle: value.handle });
        }
        hostCalls = { sign: (signedAttributes) => signer.sign(signedAttributes), timestamp };
        const message = {
          handle: linked.handle,
          certificates: signer?.certificates,
          signingTime,
          stamps,
          timestamped: timestamp !== undefined,
        };
        return (await ask('signPdf', message)).value;
      });
    },
    /**
     * Lets the worker drop a document preparePdf gave, once no call under way uses it. The page
     * calls it when the document can no longer be signed; signing it afterwards fails. Releasing
     * it again, or anything else, does nothing.
     */
    release(prepared) {
      const linked = held.get(prepared);
      if (linked === undefined || linked.released) return;
      releases.unregister(prepared);
      release(linked);
    },
    // Options as addLongTermValidation takes them (fieldName, latest, now, timeLimitMs,
    // certificates); `fetchRevocation` runs here: ({ kind: 'ocsp', url, request } |
    // { kind: 'crl', url }) → the answer's bytes, which is the host's fetch_revocation command
    // with the request in base64.
    async addLongTermValidation(bytes, { fetchRevocation, ...options } = {}) {
      hostCalls = { fetchRevocation };
      return (await ask('addLongTermValidation', { bytes, options })).value;
    },
    async addDocumentTimestamp(bytes, { timestamp } = {}) {
      hostCalls = { timestamp };
      return (await ask('addDocumentTimestamp', { bytes })).value;
    },
  };
}
