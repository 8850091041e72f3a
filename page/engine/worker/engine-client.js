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
export function createEngineClient(startEngine) {
  let requests = 0;
  let engine = null;
  let hostCalls = {};
  // Which worker holds each handle the page got, and under which number.
  const held = new WeakMap();
  const releases = new FinalizationRegistry(({ owner, handle }) => {
    if (owner === engine) owner.port.postMessage({ release: handle });
  });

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
    held.set(prepared, { owner, handle });
    releases.register(prepared, { owner, handle });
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
      const link = held.get(document);
      const message =
        link !== undefined && link.owner === engine && !link.owner.ended
          ? { handle: link.handle, options }
          : { bytes: document.bytes ?? document, options };
      return (await ask('verifySignatures', message)).value;
    },
    // One signing at a time, as the controller runs them: the host calls go to this signing's
    // signer and transport.
    async signPdf(prepared, signer, { signingTime = new Date(), stamps, timestamp } = {}) {
      let link = held.get(prepared);
      if (link === undefined) throw new Error('signPdf takes a document that preparePdf gave');
      if (link.owner !== engine || link.owner.ended) {
        const { value, owner } = await ask('reopenPrepared', { bytes: prepared.bytes });
        link = { owner, handle: value.handle };
        held.set(prepared, link);
        releases.register(prepared, link);
      }
      hostCalls = { sign: (signedAttributes) => signer.sign(signedAttributes), timestamp };
      const message = {
        handle: link.handle,
        certificates: signer?.certificates,
        signingTime,
        stamps,
        timestamped: timestamp !== undefined,
      };
      return (await ask('signPdf', message)).value;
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
