// What long-term validation needs from a signature's CMS: the certificates it carries, which of
// them signed, and its signature time-stamp (the authority's certificates and its time). A
// document time-stamp's CMS is itself a time-stamp token.

import { oidOf, readBer, readDer, timeOf, universal } from '../revocation/der-tree.js';
import { parseCertificate, sameBytes } from '../revocation/x509.js';

const signedDataOid = '1.2.840.113549.1.7.2';
const tstInfoOid = '1.2.840.113549.1.9.16.1.4';
const signatureTimeStampTokenOid = '1.2.840.113549.1.9.16.2.14';

// The CMS at the start of a /Contents string, without the zero padding after it. Some signing
// programs write it in BER, with indefinite lengths.
export function cmsPrefix(bytes) {
  return readBer(bytes).bytes;
}

// An OCTET STRING's bytes, also when BER splits it into pieces.
function octets(node) {
  if (!node.constructed) return node.content;
  const pieces = node.children.map(octets);
  const joined = new Uint8Array(pieces.reduce((total, piece) => total + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    joined.set(piece, at);
    at += piece.length;
  }
  return joined;
}

function signedDataOf(contentInfo) {
  const [type, content] = contentInfo.children;
  if (!contentInfo.isSequence() || oidOf(type) !== signedDataOid || !content?.isContext(0)) {
    throw new Error('it is not a CMS SignedData');
  }
  const signedData = content.children[0];
  const elements = signedData.children;
  const encapsulated = elements[2];
  const certificates = elements.find((element) => element.isContext(0));
  const signerInfos = elements[elements.length - 1];
  if (!signerInfos?.is(universal.set) || signerInfos.children.length === 0) throw new Error('it has no SignerInfo');
  return {
    encapsulated,
    certificates: (certificates?.children ?? []).filter((node) => node.isSequence()).map((node) => node.bytes),
    signerInfo: signerInfos.children[0],
  };
}

function signerCertificate(signerInfo, certificates) {
  const sid = signerInfo.children[1];
  const parsed = certificates.map((der) => parseCertificate(der));
  const found = sid.isContext(0)
    ? parsed.find(
        (certificate) => certificate.subjectKeyIdentifier && sameBytes(certificate.subjectKeyIdentifier, sid.content),
      )
    : parsed.find(
        (certificate) =>
          sameBytes(certificate.issuer, sid.children[0].bytes) &&
          sameBytes(certificate.serialNumber, sid.children[1].content),
      );
  if (!found) throw new Error("the signer's certificate is not among the certificates it carries");
  return found.der;
}

function readToken(contentInfo) {
  const { encapsulated, certificates, signerInfo } = signedDataOf(contentInfo);
  const [type, content] = encapsulated.children;
  if (oidOf(type) !== tstInfoOid || !content?.isContext(0)) throw new Error('the time-stamp token holds no TSTInfo');
  const tstInfo = readDer(octets(content.children[0]));
  return {
    certificates,
    signer: signerCertificate(signerInfo, certificates),
    time: timeOf(tstInfo.children[4]),
  };
}

// A signature's CMS: { certificates, signer, timestamp: { certificates, signer, time } | null }.
export function readSignatureCms(der) {
  const { certificates, signerInfo } = signedDataOf(readBer(der));
  const unsigned = signerInfo.children.find((element) => element.isContext(1));
  const tokenAttribute = unsigned?.children.find(
    (attribute) => oidOf(attribute.children[0]) === signatureTimeStampTokenOid,
  );
  return {
    certificates,
    signer: signerCertificate(signerInfo, certificates),
    timestamp: tokenAttribute ? readToken(tokenAttribute.children[1].children[0]) : null,
  };
}

// A document time-stamp's CMS: the token, which is also its own time-stamp.
export function readTimestampToken(der) {
  return readToken(readBer(der));
}
