import { addDocumentTimestamp, addLongTermValidation } from '../ltv/index.js';
import { countSignatures, keepPreparedLoaded, preparePdf } from '../pdf/pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import { verifySignatures } from '../verify/verify-signatures.js';
import { packFailure, unpackFailure } from './failures.js';

// The engine behind a message port, so that opening and signing a large document run off the
// page's only thread. The host's commands (the key's signature, the time-stamp) stay with the
// page's controller: the worker asks for them through the same port.
//
// The prepared bytes of the document opened last are kept here too. The page gets a copy, so
// when it hands that copy back for counting or signing, the worker works on its own array
// instead, provided the two are still equal: that lets the engine reuse the document it loaded
// when opening. After a failed signing the worker loads that document again while the page waits
// for the user, who may sign the same bytes once more.

function sameBytes(first, second) {
  if (first.length !== second.length) return false;
  for (let index = 0; index < first.length; index += 1) {
    if (first[index] !== second[index]) return false;
  }
  return true;
}

export function serveEngine(port) {
  let kept = null;
  let reloading = Promise.resolve();
  let handles = 0;
  let calls = 0;
  const pendingCalls = new Map();

  const callPage = (name, argument) =>
    new Promise((resolve, reject) => {
      const call = ++calls;
      pendingCalls.set(call, { resolve, reject });
      port.postMessage({ call, name, argument });
    });

  const ownBytes = (bytes, handle) =>
    kept !== null && handle === kept.handle && sameBytes(kept.bytes, bytes) ? kept.bytes : bytes;

  const operations = {
    async preparePdf({ bytes }) {
      const prepared = await preparePdf(bytes);
      kept = { handle: ++handles, bytes: prepared };
      // The page gets a copy made here, handed over without a second copy on its thread.
      const copy = prepared.slice();
      return { value: copy, handle: kept.handle, transfer: [copy.buffer] };
    },
    async countSignatures({ bytes, handle }) {
      return { value: await countSignatures(ownBytes(bytes, handle)) };
    },
    async verifySignatures({ bytes, handle, options }) {
      return { value: await verifySignatures(ownBytes(bytes, handle), options) };
    },
    async signPdf({ bytes, handle, certificates, signingTime, stamps, timestamped }) {
      const signer = { certificates, sign: (signedAttributes) => callPage('sign', signedAttributes) };
      const timestamp = timestamped ? (request) => callPage('timestamp', request) : undefined;
      const own = ownBytes(bytes, handle);
      try {
        const result = await signPdf(own, signer, { signingTime, stamps, timestamp });
        return { value: result, transfer: [result.pdf.buffer] };
      } catch (failure) {
        // The controller offers to sign again without the time-stamp that failed. After a
        // success nothing is loaded again: the next document would have to wait for it.
        if (own === kept?.bytes) reloading = keepPreparedLoaded(own).catch(() => {});
        throw failure;
      }
    },
    // Long-term validation: the revocation fetch and the time-stamp are the host's, asked for
    // through the page like a signing's.
    async addLongTermValidation({ bytes, options }) {
      const fetchRevocation = (query) => callPage('fetchRevocation', query);
      const result = await addLongTermValidation(bytes, { ...options, fetchRevocation });
      return { value: result, transfer: [result.pdf.buffer] };
    },
    async addDocumentTimestamp({ bytes }) {
      const result = await addDocumentTimestamp(bytes, { timestamp: (request) => callPage('timestamp', request) });
      return { value: result, transfer: [result.pdf.buffer] };
    },
  };

  port.addEventListener('message', async ({ data }) => {
    if (data.call !== undefined) {
      const pending = pendingCalls.get(data.call);
      pendingCalls.delete(data.call);
      if ('failure' in data) pending.reject(unpackFailure(data.failure));
      else pending.resolve(data.value);
      return;
    }
    try {
      await reloading;
      const { value, handle, transfer = [] } = await operations[data.operation](data);
      port.postMessage({ request: data.request, value, handle }, transfer);
    } catch (failure) {
      port.postMessage({ request: data.request, failure: packFailure(failure) });
    }
  });
  port.start?.();
}

if (typeof WorkerGlobalScope !== 'undefined' && globalThis instanceof WorkerGlobalScope) serveEngine(globalThis);
