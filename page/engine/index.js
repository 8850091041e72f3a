// The signing engine's entry points for the page's controller and viewer.
export { readCertificate } from './certificate.js';
export { countSignatures, preparePdf } from './pdf-document.js';
export { signPdf } from './sign-pdf.js';
export { TimestampError } from './timestamp.js';
export { drawEmblem, formatStampDate, layoutStamp, stampColors } from './stamp-layout.js';
