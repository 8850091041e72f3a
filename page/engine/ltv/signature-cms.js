// What long-term validation needs from a signature's CMS: the certificates it carries, which of
// them signed, and its signature time-stamp (the authority's certificates and its time). A
// document time-stamp's CMS is itself a time-stamp token.

import { readDer } from '../cms/der-reader.js';
import { cmsOids, identifies, readSignedData, readTstInfo } from '../cms/signed-data.js';
import { readX509 } from '../cms/x509.js';

// The CMS at the start of a /Contents string, without the zero padding after it. Some signing
// programs write it in BER, with indefinite lengths.
export function cmsPrefix(bytes) {
  return readDer(bytes, { ber: true, trailingZeros: true }).encoded;
}

function signerCertificate(signedData) {
  const { sid } = signedData.signerInfo;
  const found = signedData.certificates.map((der) => readX509(der)).find((certificate) => identifies(sid, certificate));
  if (!found) throw new Error("the signer's certificate is not among the certificates it carries");
  return found.der;
}

function tokenOf(signedData) {
  return {
    certificates: signedData.certificates,
    signer: signerCertificate(signedData),
    time: readTstInfo(signedData).time,
  };
}

// A signature's CMS: { certificates, signer, timestamp: { certificates, signer, time } | null }.
export function readSignatureCms(der) {
  const signedData = readSignedData(der);
  const [token] = signedData.signerInfo.unsignedAttributes.get(cmsOids.signatureTimeStampToken) ?? [];
  return {
    certificates: signedData.certificates,
    signer: signerCertificate(signedData),
    timestamp: token ? tokenOf(readSignedData(token.encoded)) : null,
  };
}

// A document time-stamp's CMS: the token, which is also its own time-stamp.
export function readTimestampToken(der) {
  return tokenOf(readSignedData(der));
}
