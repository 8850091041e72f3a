// The signing engine's entry points for the page's controller and viewer.
export { readCertificate } from './cms/certificate.js';
export { countSignatures, preparePdf } from './pdf/pdf-document.js';
export { signPdf } from './sign-pdf.js';
export { TimestampError } from './cms/timestamp.js';
export { drawEmblem, formatStampDate, layoutStamp, stampColors } from './stamp/stamp-layout.js';
