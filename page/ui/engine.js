// The signing engine as the controller uses it. Opening and signing a large document take seconds
// of work; they run in a module worker so that the window keeps painting and scrolling meanwhile.
import { createEngineClient } from '../engine/worker/engine-client.js';

export { readCertificate } from '../engine/cms/certificate.js';
export { TimestampError } from '../engine/cms/timestamp.js';
export { CertificateRevokedError } from '../engine/revocation/gather.js';

export const { countSignatures, preparePdf, signPdf, verifySignatures, addLongTermValidation, addDocumentTimestamp } =
  createEngineClient(new Worker('engine.worker.js', { type: 'module' }));
