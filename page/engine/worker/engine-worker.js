import { addDocumentTimestamp, addLongTermValidation } from '../ltv/index.js';
import { prepareDocument, reopenPrepared } from '../pdf/pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import { verifySignatures } from '../verify/verify-signatures.js';
import { packFailure, unpackFailure } from './failures.js';
import { holdWhileAlive } from './liveness.js';

// The engine behind a message port, so that opening and signing a large document run off the
// page's only thread. The host's commands (the key's signature, the time-stamp) stay with the
// page's controller: the worker asks for them through the same port.
//
// Each prepared document stays here as a handle, named by the number of the request that
// prepared it; the page gets a copy of its bytes to show and hands the number back to sign. A
// document stays until the page releases it: only the page knows which one it shows, and so which
// one may still be signed, since a later opening that fails leaves the earlier document shown.
// After a failed signing the worker loads the document again while the page waits for the user,
// who may sign it once more.

export function serveEngine(port) {
  const documents = new Map();
  let reloading = Promise.resolve();
  let calls = 0;
  const pendingCalls = new Map();

  const callPage = (name, argument) =>
    new Promise((resolve, reject) => {
      const call = ++calls;
      pendingCalls.set(call, { resolve, reject });
      port.postMessage({ call, name, argument });
    });

  const held = (handle) => {
    const prepared = documents.get(handle);
    if (!prepared) throw new Error(`the signing engine no longer holds prepared document ${handle}`);
    return prepared;
  };

  const operations = {
    async preparePdf({ request, bytes }) {
      const prepared = await prepareDocument(bytes);
      documents.set(request, prepared);
      const copy = prepared.copyBytes();
      const { signatures, showsAsRead } = prepared;
      return { value: { handle: request, bytes: copy, signatures, showsAsRead }, transfer: [copy.buffer] };
    },
    async reopenPrepared({ request, bytes }) {
      documents.set(request, await reopenPrepared(bytes));
      return { value: { handle: request } };
    },
    async verifySignatures({ handle, bytes, options }) {
      return { value: await verifySignatures(bytes ?? held(handle).copyBytes(), options) };
    },
    async signPdf({ handle, certificates, signingTime, stamps, timestamped }) {
      const prepared = held(handle);
      const signer = { certificates, sign: (signedAttributes) => callPage('sign', signedAttributes) };
      const timestamp = timestamped ? (request) => callPage('timestamp', request) : undefined;
      try {
        const result = await signPdf(prepared, signer, { signingTime, stamps, timestamp });
        return { value: result, transfer: [result.pdf.buffer] };
      } catch (failure) {
        // The controller offers to sign again without the time-stamp that failed. After a
        // success nothing is loaded again: the next document would have to wait for it.
        reloading = prepared.keepLoaded().catch(() => {});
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
    if (data.release !== undefined) {
      documents.delete(data.release);
      return;
    }
    if (data.call !== undefined) {
      const pending = pendingCalls.get(data.call);
      pendingCalls.delete(data.call);
      if ('failure' in data) pending.reject(unpackFailure(data.failure));
      else pending.resolve(data.value);
      return;
    }
    if (!(data.operation in operations)) return;
    try {
      await reloading;
      const { value, transfer = [] } = await operations[data.operation](data);
      port.postMessage({ request: data.request, value }, transfer);
    } catch (failure) {
      port.postMessage({ request: data.request, failure: packFailure(failure) });
    }
  });
  port.start?.();
}

if (typeof WorkerGlobalScope !== 'undefined' && globalThis instanceof WorkerGlobalScope) {
  serveEngine(globalThis);
  holdWhileAlive(globalThis);
}
