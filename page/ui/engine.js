// The signing engine as the controller uses it. Opening and signing a large document take seconds
// of work; they run in a module worker so that the window keeps painting and scrolling meanwhile.
import { createEngineClient } from '../engine/worker/engine-client.js';
import { watchEnd } from '../engine/worker/liveness.js';

export { readCertificate } from '../engine/cms/certificate.js';
export { TimestampError } from '../engine/cms/timestamp.js';
export { CertificateRevokedError } from '../engine/revocation/gather.js';

// A worker whose script fails reports an error event; one that ends otherwise only lets go of its
// lock (liveness.js).
function startEngineWorker() {
  const worker = new Worker('engine.worker.js', { type: 'module' });
  const failed = new Promise((stop) => {
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      stop(event.message || 'its script failed');
    });
  });
  const { held, ended } = watchEnd(worker);
  const stopped = Promise.race([failed, ended.then(() => 'its worker ended')]);
  return { port: worker, ready: held, stopped, stop: () => worker.terminate() };
}

export const {
  startAhead,
  preparePdf,
  release,
  signPdf,
  verifySignatures,
  addLongTermValidation,
  addDocumentTimestamp,
} = createEngineClient(startEngineWorker);
