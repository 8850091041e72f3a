// Long-term validation of a signed PDF (PAdES B-LT): the validation data of its signatures is
// fetched, checked and added in one incremental update as the document security store, so the
// signatures can still be checked after their certificates expire and their responders are
// gone. The signed bytes stay a prefix of the result.

import { openForUpdate } from '../pdf/pdf-document.js';
import { snapshotObjects, writeIncrementalUpdate } from '../pdf/incremental-writer.js';
import { readingFailure } from '../cms/der-reader.js';
import { gatherRevocationData } from '../revocation/gather.js';
import { addToSecurityStore, storedCertificates, validatedSignatures } from './document-security-store.js';
import { signaturesOf, vriKey } from './pdf-signatures.js';
import { readSignatureCms, readTimestampToken } from './signature-cms.js';

// The certificates whose chains need data and the time the data must be fresher than: the
// signature's time-stamp, or for a signature without one the time of this extension.
function subjectsOf(signature, now) {
  if (!signature.cms) throw new Error(signature.cmsError);
  let cms;
  try {
    cms = signature.documentTimestamp
      ? { certificates: [], signer: null, timestamp: readTimestampToken(signature.cms) }
      : readSignatureCms(signature.cms);
  } catch (error) {
    throw new Error(`cannot read the CMS of signature field ${signature.name}: ${readingFailure(error)}`);
  }
  const subjects = [];
  if (cms.signer) subjects.push({ role: 'signer', certificate: cms.signer });
  if (cms.timestamp) subjects.push({ role: 'timestamp', certificate: cms.timestamp.signer });
  return {
    subjects,
    certificates: [...cms.certificates, ...(cms.timestamp?.certificates ?? [])],
    at: cms.timestamp?.time ?? now,
  };
}

function readable(signature, now) {
  try {
    return subjectsOf(signature, now);
  } catch {
    return null;
  }
}

function chooseSignatures(signatures, known, { fieldName, latest }) {
  if (fieldName !== undefined) {
    const named = signatures.filter((signature) => signature.name === fieldName);
    if (named.length === 0) throw new Error(`the PDF has no signed signature field ${fieldName}`);
    return named;
  }
  if (latest) {
    const newest = signatures.reduce((found, signature) =>
      signature.coveredLength > found.coveredLength ? signature : found,
    );
    return [newest];
  }
  return signatures.filter((signature) => !known.has(signature.key));
}

// Adds validation data in one incremental update: for the signature in field `fieldName`, or
// with `latest` for the newest signature (the one a signing just made), or otherwise for every
// signature and document time-stamp that has no entry in the document security store yet.
// `fetchRevocation` is the host's fetch (see revocation/gather.js), `now` the time of this
// extension (/TU, and the time the data must be fresher than for a signature without a
// time-stamp), `timeLimitMs` the engine's own limit on each fetch, `certificates` further DER
// certificates to build chains with (such as the roots of the user's store).
//
// Result: { pdf, extended: [field names], missing: [{ field, certificate, role, reason }] }.
// Data is written for every chosen signature whose data is complete; one with anything missing
// gets nothing and is listed in `missing`. When nothing is written, `pdf` is a copy of the input.
// A signer's certificate revoked at or before its signature's time throws a
// CertificateRevokedError, and nothing is written.
export async function addLongTermValidation(
  bytes,
  { fetchRevocation, fieldName, latest = false, now = new Date(), timeLimitMs, certificates = [] } = {},
) {
  if (typeof fetchRevocation !== 'function') throw new Error('long-term validation needs a revocation fetch');
  const { document, crossReference, formsAsRead } = openForUpdate(bytes);
  const signatures = signaturesOf(document);
  if (signatures.length === 0) throw new Error('the PDF has no signature to add validation data for');
  for (const signature of signatures) signature.key = await vriKey(signature.contents);
  const chosen = chooseSignatures(signatures, validatedSignatures(document), { fieldName, latest });

  // The document's certificates all help build each chain: a signer's CMS may leave out the
  // root that another signature or the store holds.
  const pool = [
    ...certificates,
    ...storedCertificates(document),
    ...signatures.flatMap((signature) => readable(signature, now)?.certificates ?? []),
  ];
  const entries = [];
  const missing = [];
  const extended = [];
  for (const signature of chosen) {
    let subjects;
    let at;
    try {
      ({ subjects, at } = subjectsOf(signature, now));
    } catch (error) {
      missing.push({ field: signature.name, certificate: null, role: 'signer', reason: error.message });
      continue;
    }
    const data = await gatherRevocationData({ subjects, certificates: pool, at, fetchRevocation, timeLimitMs });
    if (data.missing.length > 0) {
      missing.push(...data.missing.map((entry) => ({ field: signature.name, ...entry })));
      continue;
    }
    entries.push({ key: signature.key, ...data });
    extended.push(signature.name);
  }
  if (entries.length === 0) return { pdf: Uint8Array.from(bytes), extended, missing };

  const snapshot = snapshotObjects(document, crossReference, formsAsRead);
  await addToSecurityStore(document, entries, now);
  return { pdf: writeIncrementalUpdate(bytes, document, snapshot), extended, missing };
}
