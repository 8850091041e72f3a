// Takes a CMS SignedData (RFC 5652) apart: the one SignerInfo of a PDF signature or time-stamp
// token, its attributes, and the certificates and revocation data that travel with it.

import { equalBytes } from '../bytes.js';
import { Tag, oidOf, readDer, timeOf } from './der-reader.js';

export const cmsOids = {
  signedData: '1.2.840.113549.1.7.2',
  data: '1.2.840.113549.1.7.1',
  tstInfo: '1.2.840.113549.1.9.16.1.4',
  contentType: '1.2.840.113549.1.9.3',
  messageDigest: '1.2.840.113549.1.9.4',
  signingTime: '1.2.840.113549.1.9.5',
  signatureTimeStampToken: '1.2.840.113549.1.9.16.2.14',
  revocationValues: '1.2.840.113549.1.9.16.2.24',
  adobeRevocationInfoArchival: '1.2.840.113583.1.1.8',
  ocspResponseInfo: '1.3.6.1.5.5.7.16.2',
};

function attributeMap(wrapper) {
  const attributes = new Map();
  for (const attribute of wrapper?.children ?? []) {
    const type = oidOf(attribute.child(0));
    const values = attribute.child(1);
    if (type && values?.is(Tag.SET)) attributes.set(type, values.children);
  }
  return attributes;
}

function signerIdentifier(sid) {
  if (sid?.is(Tag.SEQUENCE) && sid.child(0)?.is(Tag.SEQUENCE) && sid.child(1)?.is(Tag.INTEGER)) {
    return { issuerName: sid.child(0).encoded, serialNumber: sid.child(1).content };
  }
  // [0] SubjectKeyIdentifier, primitive.
  if (sid?.tag === 0x80) return { keyIdentifier: sid.content };
  throw new Error('its SignerInfo names the signer neither by issuer and serial number nor by key identifier');
}

function readSignerInfo(signerInfo) {
  const elements = signerInfo?.is(Tag.SEQUENCE) ? signerInfo.children : [];
  const [version, sid, digestAlgorithm, ...rest] = elements;
  if (!version?.is(Tag.INTEGER) || !digestAlgorithm?.is(Tag.SEQUENCE)) {
    throw new Error('its SignerInfo has no version, signer or digest algorithm where they belong');
  }
  let at = 0;
  const signedAttributes = rest[at]?.tag === 0xa0 ? rest[at++] : null;
  const signatureAlgorithm = rest[at++];
  const signature = rest[at++];
  const unsignedAttributes = rest[at]?.tag === 0xa1 ? rest[at] : null;
  if (!signatureAlgorithm?.is(Tag.SEQUENCE) || !signature?.is(Tag.OCTET_STRING)) {
    throw new Error('its SignerInfo has no signature algorithm and value where they belong');
  }
  let signedAttributesDer = null;
  if (signedAttributes) {
    // The signature covers the attributes as a SET OF, not under their [0] IMPLICIT tag.
    signedAttributesDer = Uint8Array.from(signedAttributes.encoded);
    signedAttributesDer[0] = Tag.SET;
  }
  return {
    sid: signerIdentifier(sid),
    digestAlgorithm,
    signedAttributes: signedAttributes ? attributeMap(signedAttributes) : null,
    signedAttributesDer,
    signatureAlgorithm,
    signature: signature.content,
    unsignedAttributes: attributeMap(unsignedAttributes),
  };
}

// The ContentInfo at the start of `bytes`, in DER or in the BER some signing programs write (zero
// padding after it allowed, as in /Contents).
export function readSignedData(bytes, { trailingZeros = false } = {}) {
  const contentInfo = readDer(bytes, { ber: true, trailingZeros });
  if (!contentInfo.is(Tag.SEQUENCE)) throw new Error('it is not a ContentInfo SEQUENCE');
  const contentType = oidOf(contentInfo.child(0));
  if (contentType !== cmsOids.signedData)
    throw new Error(`it holds ${contentType ?? 'no content type'}, not CMS SignedData`);
  const signedData = contentInfo.child(1)?.tag === 0xa0 ? contentInfo.child(1).child(0) : undefined;
  if (!signedData?.is(Tag.SEQUENCE)) throw new Error('it has no SignedData SEQUENCE where one belongs');

  const [, digestAlgorithms, encapsulated, ...rest] = signedData.children;
  if (!digestAlgorithms?.is(Tag.SET) || !encapsulated?.is(Tag.SEQUENCE)) {
    throw new Error('its SignedData has no digest algorithms or encapsulated content where they belong');
  }
  const eContentWrapper = encapsulated.child(1);
  let eContent = null;
  if (eContentWrapper?.tag === 0xa0) {
    const octets = eContentWrapper.child(0);
    if (!octets?.is(Tag.OCTET_STRING)) throw new Error('its encapsulated content is not a primitive OCTET STRING');
    eContent = octets.content;
  }

  const certificates = [];
  const crls = [];
  const ocspResponses = [];
  let signerInfos;
  for (const element of rest) {
    if (element.tag === 0xa0) {
      // Other certificate formats (attribute certificates and the like) are not certificates.
      for (const certificate of element.children)
        if (certificate.is(Tag.SEQUENCE)) certificates.push(certificate.encoded);
    } else if (element.tag === 0xa1) {
      for (const choice of element.children) {
        if (choice.is(Tag.SEQUENCE)) crls.push(choice.encoded);
        else if (choice.tag === 0xa1 && oidOf(choice.child(0)) === cmsOids.ocspResponseInfo && choice.child(1)) {
          ocspResponses.push(choice.child(1).encoded);
        }
      }
    } else if (element.is(Tag.SET)) {
      signerInfos = element;
    }
  }
  if (!signerInfos || signerInfos.children.length === 0) throw new Error('its SignedData has no SignerInfo');
  return {
    contentType: oidOf(encapsulated.child(0)),
    eContent,
    certificates,
    crls,
    ocspResponses,
    signerInfo: readSignerInfo(signerInfos.child(0)),
    signerCount: signerInfos.children.length,
  };
}

// Whether a certificate read by readX509 is the one a SignerInfo's signer identifier names.
export function identifies(sid, certificate) {
  return sid.keyIdentifier
    ? certificate.subjectKeyIdentifier !== null && equalBytes(certificate.subjectKeyIdentifier, sid.keyIdentifier)
    : equalBytes(certificate.issuerName, sid.issuerName) && equalBytes(certificate.serialNumber, sid.serialNumber);
}

// A time-stamp token's TSTInfo (RFC 3161): the digest algorithm and hash of the data it covers,
// and the time it gives.
export function readTstInfo(signedData) {
  if (signedData.contentType !== cmsOids.tstInfo || !signedData.eContent) {
    throw new Error(`the token holds ${signedData.contentType ?? 'nothing'}, not a TSTInfo`);
  }
  const tstInfo = readDer(signedData.eContent);
  const [, , imprint, , genTime] = tstInfo.is(Tag.SEQUENCE) ? tstInfo.children : [];
  const algorithm = oidOf(imprint?.child(0)?.child(0));
  const hashedMessage = imprint?.child(1);
  if (!algorithm || !hashedMessage?.is(Tag.OCTET_STRING) || !genTime) {
    throw new Error('its TSTInfo has no message imprint and time where they belong');
  }
  return { algorithm, hashedMessage: hashedMessage.content, time: timeOf(genTime) };
}
