// The signing engine's entry points, for callers that run it directly (tests, benchmarks). The page
// reaches it through page/ui/engine.js, which runs it in a worker.
export { readCertificate } from './cms/certificate.js';
export { countSignatures, preparePdf } from './pdf/pdf-document.js';
export { signPdf } from './sign-pdf.js';
export { TimestampError } from './cms/timestamp.js';
export { drawEmblem, formatStampDate, layoutStamp, stampColors } from './stamp/stamp-layout.js';
export { addDocumentTimestamp, addLongTermValidation, CertificateRevokedError } from './ltv/index.js';
