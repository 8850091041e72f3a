// Revocation checking for the signing engine and the signature verifier: OCSP responses and CRLs
// checked against a certificate and its issuer (both DER), and the gathering of a signature's
// validation data through an injected fetch.
//
//   await checkOcspResponse(bytes, { certificate, issuer, at?, nonce? })
//   await checkCrl(bytes, { certificate, issuer, at? })
//     → { status: 'good' | 'revoked' | 'unknown' (OCSP only), revocationTime, revocationReason,
//         thisUpdate, nextUpdate, fresh, and for OCSP producedAt, responder, delegated }
//     or a thrown Error saying why the data cannot be trusted for that certificate
//   await buildOcspRequest(certificate, issuer, { nonce? }) → DER OCSPRequest (SHA-1 CertID)
export { buildOcspRequest, checkOcspResponse } from './ocsp.js';
export { checkCrl } from './crl.js';
export { FRESHNESS_TOLERANCE_MS } from './revocation-common.js';
