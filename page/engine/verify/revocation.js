// The revocation check of one chain against the revocation data a document carries (its document
// security store and the signature's own revocation values). Responses and lists are read by the
// revocation module; until it reads them, data that is present is reported as not checked.

// → { outcome, covered } where `covered` says whether the data answers for every certificate of
// the chain below its root, which the long-term levels need.
export async function checkRevocation({ ocspResponses, basicOcspResponses, crls }) {
  if (ocspResponses.length === 0 && basicOcspResponses.length === 0 && crls.length === 0) {
    return { outcome: { status: 'notChecked', code: 'noRevocationData', params: {} }, covered: false };
  }
  return { outcome: { status: 'notChecked', code: 'revocationDataNotChecked', params: {} }, covered: false };
}
