// The PAdES level a signature reaches: B-B signed; B-T with a time-stamp (its own, or a document
// time-stamp over it); B-LT when the document also keeps the validation data of its whole chain;
// B-LTA when a document time-stamp covers that data. The legacy sub-filter has no level.

export const LEGACY_SUB_FILTER = 'adbe.pkcs7.detached';

// `entry`: the signature's report; `signatureEnd`: where its signed bytes end; `documentTimestamps`:
// the document's valid document time-stamps, each with the start of its gap; `validationData`:
// { covered, offset } of the document security store.
export function levelOf(entry, { signatureEnd, hasValidTimestamp, documentTimestamps, validation }) {
  if (entry.kind !== 'signature') return null;
  if (entry.subFilter === LEGACY_SUB_FILTER) return 'legacy';
  const timestampedLater = documentTimestamps.some((timestamp) => timestamp.gapStart >= signatureEnd);
  if (!hasValidTimestamp && !timestampedLater) return 'B-B';
  if (!validation.covered) return 'B-T';
  const archived =
    validation.offset !== null && documentTimestamps.some((timestamp) => timestamp.gapStart > validation.offset);
  return archived ? 'B-LTA' : 'B-LT';
}
