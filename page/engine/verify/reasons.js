// Every reason a check gives, by a stable code, with its sentence in the system's words. The
// interface translates by code and fills in the same parameters.

const reasons = {
  // byteRange
  byteRangeSound: ({ end }) =>
    `the signed bytes run from the start of the file to byte ${end}, leaving out only the signature's /Contents`,
  byteRangeMissing: () => 'the signature has no /ByteRange of four whole numbers',
  byteRangeNotFromStart: ({ start }) => `the signed bytes start at byte ${start}, not at the start of the file`,
  byteRangeDisordered: ({ byteRange }) =>
    `the /ByteRange ${byteRange} does not give two ranges in order, one after the other`,
  byteRangeOutsideFile: ({ end, length }) => `the signed bytes run to byte ${end}, beyond the file's ${length} bytes`,
  byteRangeHoleNotContents: ({ from, to }) =>
    `the bytes left unsigned, ${from} to ${to}, are not exactly the signature's /Contents string`,
  // cms
  cmsRead: ({ subFilter }) => `the signature is a CMS SignedData (${subFilter})`,
  cmsMalformed: ({ reason }) => `the signature's CMS cannot be read: ${reason}`,
  subFilterNotSupported: ({ subFilter }) => `the sub-filter ${subFilter} is not supported`,
  // messageDigest
  digestMatches: ({ algorithm }) => `the ${algorithm} digest of the signed bytes is the one that was signed`,
  digestMismatch: ({ algorithm, actual, expected }) =>
    `the signed bytes were changed: their ${algorithm} digest is ${actual}, but ${expected} was signed`,
  digestMissing: () => 'the signed attributes hold no message digest',
  digestNotSupported: ({ reason }) => reason,
  signedDirectly: () => 'the signature has no signed attributes: its value is checked over the signed bytes themselves',
  // signatureValue
  signatureVerifies: ({ signer }) => `the signature value verifies with the key of ${signer}'s certificate`,
  signatureDoesNotVerify: ({ signer }) => `the signature value does not verify with the key of ${signer}'s certificate`,
  signerCertificateMissing: () => "the signer's certificate is neither in the signature nor in the document",
  algorithmNotSupported: ({ reason }) => reason,
  signatureUnreadable: ({ reason }) => `the signature value cannot be checked: ${reason}`,
  // coverage
  wholeDocument: () => 'the signature covers the whole document',
  laterSignaturesOnly: ({ end }) =>
    `the signature covers the document up to byte ${end}; the later updates only add signatures or validation data`,
  laterFormFilling: ({ end }) =>
    `the signature covers the document up to byte ${end}; later updates fill in form fields`,
  laterAnnotations: ({ end }) =>
    `the signature covers the document up to byte ${end}; later updates add or change annotations`,
  laterFormFillingAndAnnotations: ({ end }) =>
    `the signature covers the document up to byte ${end}; later updates fill in form fields and add or change annotations`,
  laterOtherChanges: ({ end, object, what }) =>
    `the document was changed after signing: after byte ${end}, ${what} (object ${object}) is not as signed`,
  laterRemoval: ({ end, object }) =>
    `the document was changed after signing: after byte ${end}, object ${object} was removed`,
  signedRevisionUnreadable: ({ end, reason }) => `the signed revision, up to byte ${end}, cannot be read: ${reason}`,
  // certificateValidity
  validAtSigningTime: ({ time, notBefore, notAfter }) =>
    `the certificate was valid at ${time}: valid from ${notBefore} to ${notAfter}`,
  notYetValid: ({ time, notBefore, notAfter }) =>
    `the certificate was not yet valid at ${time}: valid from ${notBefore} to ${notAfter}`,
  expired: ({ time, notBefore, notAfter }) =>
    `the certificate had expired at ${time}: valid from ${notBefore} to ${notAfter}`,
  noSigningTime: () => 'the signature names no signing time to check the certificate against',
  // keyUsage
  keyUsageFit: () => 'the certificate allows signing documents',
  keyUsageUnfit: () => 'the certificate allows neither digital signatures nor non-repudiation',
  timeStampingPurpose: () => 'the certificate is for time-stamping',
  notForTimeStamping: () => 'the certificate is not for time-stamping',
  // chain
  trusted: ({ root }) => `the certificate chain ends at ${root}, a trusted root`,
  untrustedRoot: ({ root }) => `the certificate chain ends at ${root}, which is not a trusted root`,
  issuerMissing: ({ certificate, issuer }) =>
    `the certificate chain stops at ${certificate}: its issuer ${issuer} is neither in the document nor trusted`,
  chainCertificateNotValid: ({ certificate, time }) =>
    `certificate ${certificate} of the chain was not valid at ${time}`,
  // timestamp
  noTimestamp: () => 'the signature carries no time-stamp',
  timestampValid: ({ authority, time }) => `time-stamped by ${authority} at ${time}`,
  timestampUnreadable: ({ reason }) => `the time-stamp token cannot be read: ${reason}`,
  timestampImprintMismatch: ({ actual, expected }) =>
    `the time-stamp token covers ${actual}, not the signature value's digest ${expected}`,
  timestampDigestMismatch: () => "the time-stamp token's content is not the one its authority signed",
  timestampSignatureBad: ({ authority }) =>
    `the time-stamp token's signature does not verify with the key of ${authority}`,
  timestampSignerMissing: () => "the time-stamp authority's certificate is neither in the token nor in the document",
  timestampNotForTimeStamping: ({ authority }) => `the certificate of ${authority} is not for time-stamping`,
  timestampUntrusted: ({ authority, root }) =>
    `the chain of time-stamp authority ${authority} ends at ${root}, which is not a trusted root`,
  timestampChainIncomplete: ({ authority }) =>
    `the chain of time-stamp authority ${authority} does not reach a trusted root`,
  // revocation
  noRevocationData: () => 'the document carries no revocation data for this signature, so revocation was not checked',
  notRevoked: ({ certificate }) => `the revocation data shows ${certificate} was not revoked`,
  revoked: ({ certificate, time }) =>
    `the revocation data shows ${certificate} was revoked at ${time}, before the signing time`,
  revokedLater: ({ certificate, time }) =>
    `the revocation data shows ${certificate} was revoked at ${time}, after the signing time`,
  revocationNotCovering: ({ certificate }) => `the document's revocation data does not cover ${certificate}`,
  // any check that could not run because an earlier one failed
  notReached: () => 'not checked, because the signature could not be read',
};

export function reasonText(code, params = {}) {
  const sentence = reasons[code];
  if (!sentence) throw new Error(`no reason is worded for ${code}`);
  return sentence(params);
}

export const reasonCodes = Object.keys(reasons);

export function check(id, status, code, params = {}) {
  return { id, status, code, params, reason: reasonText(code, params) };
}
