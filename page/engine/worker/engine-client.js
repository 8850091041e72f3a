import { packFailure, unpackFailure } from './failures.js';

// The page's side of the engine in a worker (engine-worker.js): the same preparePdf,
// countSignatures and signPdf as the engine's own, asynchronous as they are, with the signer's
// `sign` and the time-stamp transport run here, where the host's commands are.
export function createEngineClient(port) {
  let requests = 0;
  const pending = new Map();
  // The worker's handle of each prepared array it returned, for as long as the page holds it.
  const handles = new WeakMap();
  let hostCalls = {};

  port.addEventListener('message', async ({ data }) => {
    if (data.call !== undefined) {
      try {
        const value = await hostCalls[data.name](data.argument);
        port.postMessage({ call: data.call, value });
      } catch (failure) {
        port.postMessage({ call: data.call, failure: packFailure(failure) });
      }
      return;
    }
    const request = pending.get(data.request);
    pending.delete(data.request);
    if ('failure' in data) request.reject(unpackFailure(data.failure));
    else request.resolve(data);
  });
  port.start?.();

  // The bytes go as a copy whose memory is handed over: one plain copy on the page's thread,
  // where cloning them with the message costs several times more for a 50 MB scan.
  const ask = (operation, { bytes, ...message }) =>
    new Promise((resolve, reject) => {
      const request = ++requests;
      pending.set(request, { resolve, reject });
      const copy = bytes.slice();
      port.postMessage({ request, operation, bytes: copy, ...message }, [copy.buffer]);
    });

  return {
    async preparePdf(bytes) {
      const { value, handle } = await ask('preparePdf', { bytes });
      handles.set(value, handle);
      return value;
    },
    async countSignatures(bytes) {
      return (await ask('countSignatures', { bytes, handle: handles.get(bytes) })).value;
    },
    // options: { anchors, certificates, now }, as verifySignatures takes them.
    async verifySignatures(bytes, options) {
      return (await ask('verifySignatures', { bytes, handle: handles.get(bytes), options })).value;
    },
    // One signing at a time, as the controller runs them: the host calls go to this signing's
    // signer and transport.
    async signPdf(bytes, signer, { signingTime = new Date(), stamps, timestamp } = {}) {
      hostCalls = { sign: (signedAttributes) => signer.sign(signedAttributes), timestamp };
      const message = {
        bytes,
        handle: handles.get(bytes),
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
