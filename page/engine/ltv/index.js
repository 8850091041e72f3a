// Long-term signatures: validation data in a document security store (B-LT) and document
// time-stamps (B-LTA), each added to a signed PDF in an incremental update.
export { addDocumentTimestamp } from './document-timestamp.js';
export { addLongTermValidation } from './long-term-validation.js';
export { DOCUMENT_TIMESTAMP_SUB_FILTER, vriKey } from './pdf-signatures.js';
export { CertificateRevokedError } from '../revocation/gather.js';
