// The revocation data a signature carries in its own CMS: the SignedData's revocation choices,
// the CAdES revocationValues attribute and Adobe's revocationInfoArchival attribute.
//   → { crls: [DER], ocspResponses: [DER OCSPResponse], basicOcspResponses: [DER BasicOCSPResponse] }

import { cmsOids } from '../cms/signed-data.js';

const inner = (wrapper) => wrapper?.child(0)?.children ?? [];

export function revocationValuesOf(signedData) {
  const crls = [...signedData.crls];
  const ocspResponses = [...signedData.ocspResponses];
  const basicOcspResponses = [];
  const { signedAttributes, unsignedAttributes } = signedData.signerInfo;
  for (const values of unsignedAttributes.get(cmsOids.revocationValues) ?? []) {
    for (const choice of values.constructed ? values.children : []) {
      if (choice.tag === 0xa0) crls.push(...inner(choice).map((crl) => crl.encoded));
      if (choice.tag === 0xa1) basicOcspResponses.push(...inner(choice).map((response) => response.encoded));
    }
  }
  for (const archival of signedAttributes?.get(cmsOids.adobeRevocationInfoArchival) ?? []) {
    for (const choice of archival.constructed ? archival.children : []) {
      if (choice.tag === 0xa0) crls.push(...inner(choice).map((crl) => crl.encoded));
      if (choice.tag === 0xa1) ocspResponses.push(...inner(choice).map((response) => response.encoded));
    }
  }
  return { crls, ocspResponses, basicOcspResponses };
}
