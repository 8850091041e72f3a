// Long-term validation as the window runs it: the validation data of one signature fetched
// through the host and written into the document (B-LT), then a document time-stamp over it
// (B-LTA). What cannot be had is reported, never thrown, so that the caller can still save what
// it has; only a revoked signer's certificate stops everything.
import { errorText, text } from './texts.js';

function base64(bytes) {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function der(base64Text) {
  const binary = atob(base64Text);
  return Uint8Array.from(binary, (character) => character.charCodeAt(0));
}

/** The host's fetch_revocation command as the engine's revocation fetch. */
export function revocationFetch(host) {
  return ({ kind, url, request }) =>
    host.invoke('fetch_revocation', kind === 'ocsp' ? { kind, url, request: base64(request) } : { kind, url });
}

/** The host's time-stamp relay as the engine's time-stamp transport. */
export const timestampTransport = (host) => (request) => host.invoke('timestamp', request);

/**
 * Adds long-term validation to `bytes` for `target` ({ fieldName } or { latest: true }).
 * `engine` gives addLongTermValidation, addDocumentTimestamp and CertificateRevokedError;
 * `trust` is the trust store ({ anchors, certificates }, base64 DER), whose certificates help
 * build the chains. Answers { pdf, level, notice }: `level` is "B-LTA" when everything was
 * written, "B-LT" when the document time-stamp failed, and null when no validation data could be
 * written (then `pdf` is `bytes` itself); `notice` says what is missing and why, or is null.
 * Throws the engine's CertificateRevokedError when the signer's certificate is revoked.
 */
export async function addLongTerm(bytes, { engine, host, trust, target, now }) {
  let validated;
  try {
    validated = await engine.addLongTermValidation(bytes, {
      ...target,
      now,
      fetchRevocation: revocationFetch(host),
      certificates: [...trust.anchors, ...trust.certificates].map(der),
    });
  } catch (error) {
    if (error instanceof engine.CertificateRevokedError) throw error;
    return { pdf: bytes, level: null, missing: { what: text('thisSignature'), reason: errorText(error) } };
  }
  if (validated.extended.length === 0) {
    const [first] = validated.missing;
    return {
      pdf: bytes,
      level: null,
      missing: { what: first?.certificate ?? text('thisSignature'), reason: first?.reason ?? '' },
    };
  }
  try {
    const stamped = await engine.addDocumentTimestamp(validated.pdf, { timestamp: timestampTransport(host) });
    return { pdf: stamped.pdf, level: 'B-LTA', missing: null };
  } catch (error) {
    return { pdf: validated.pdf, level: 'B-LT', missing: null, timestampFailure: errorText(error) };
  }
}

/**
 * The notice for an outcome of addLongTerm: `saving` tells whether the document is saved anyway
 * (after a signing) or not at all (adding validation to a signature already there). Null when
 * there is nothing to say.
 */
export function longTermNotice(outcome, { saving }) {
  if (outcome.missing !== null) {
    const { what, reason } = outcome.missing;
    return text(saving ? 'longTermMissing' : 'cannotAddLongTerm')(what, reason);
  }
  if (outcome.timestampFailure !== undefined) return text('documentTimestampMissing')(outcome.timestampFailure);
  return null;
}
