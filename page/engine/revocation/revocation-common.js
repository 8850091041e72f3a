// What OCSP responses and CRLs share: their revocation reasons, the freshness rule, and the check
// that a certificate's signature comes from the key of the certificate that issued it.

import { equalBytes } from '../bytes.js';
import { verifySigned } from '../cms/algorithms.js';
import { readX509 } from '../cms/x509.js';

const reasons = [
  'unspecified',
  'keyCompromise',
  'cACompromise',
  'affiliationChanged',
  'superseded',
  'cessationOfOperation',
  'certificateHold',
  undefined,
  'removeFromCRL',
  'privilegeWithdrawn',
  'aACompromise',
];

export function reasonName(code) {
  return code === null ? null : (reasons[code] ?? `reason ${code}`);
}

// Clocks of time-stamping authorities and responders differ, and a time-stamp and a response
// made in the same second may come out in either order: a response issued this much before the
// time it is asked about still speaks for that time.
export const FRESHNESS_TOLERANCE_MS = 60 * 1000;

export function isFresh(issuedAt, at) {
  return at === undefined || issuedAt.getTime() >= at.getTime() - FRESHNESS_TOLERANCE_MS;
}

export function asCertificate(value, role) {
  if (value && value.der instanceof Uint8Array && value.subjectPublicKeyInfo) return value;
  if (!(value instanceof Uint8Array)) throw new Error(`the ${role} certificate must be DER bytes`);
  return readX509(value);
}

export async function isIssuedBy(certificate, issuer) {
  if (!equalBytes(certificate.issuerName, issuer.subjectName)) return false;
  try {
    return await verifySigned(certificate, issuer.subjectPublicKeyInfo, { acceptSha1: true });
  } catch {
    return false;
  }
}
