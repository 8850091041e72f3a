import { TimestampError } from '../cms/timestamp.js';
import { CertificateRevokedError } from '../revocation/gather.js';

// What was thrown, carried across a worker's message port: the host's failures are texts, the
// engine's are errors, a time-stamp failure must stay a TimestampError for the controller to
// offer signing without one, and a revoked signer's certificate a CertificateRevokedError, which
// stops the saving.
export function packFailure(failure) {
  if (failure instanceof TimestampError) return { kind: 'timestamp', message: failure.message };
  if (failure instanceof CertificateRevokedError) return { kind: 'revoked', message: failure.message };
  if (failure instanceof Error) return { kind: 'error', message: failure.message };
  return { kind: 'value', value: failure };
}

export function unpackFailure({ kind, message, value }) {
  if (kind === 'timestamp') return new TimestampError(message);
  if (kind === 'revoked') return new CertificateRevokedError(message);
  if (kind === 'error') return new Error(message);
  return value;
}
