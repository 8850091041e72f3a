// What revocation checking needs from an X.509 certificate: its names and key as exact bytes, its
// validity, and the extensions that say where its status is published and what it may sign.

import { hex } from '../cms/der.js';
import {
  bitStringBytes,
  readingFailure,
  booleanOf,
  namedBitSet,
  oidOf,
  readDer,
  tagClass,
  textOf,
  timeOf,
  universal,
} from './der-tree.js';

const extensionOids = {
  keyUsage: '2.5.29.15',
  basicConstraints: '2.5.29.19',
  subjectKeyIdentifier: '2.5.29.14',
  extendedKeyUsage: '2.5.29.37',
  crlDistributionPoints: '2.5.29.31',
  authorityInfoAccess: '1.3.6.1.5.5.7.1.1',
  ocspNoCheck: '1.3.6.1.5.5.7.48.1.5',
};
const accessMethods = { ocsp: '1.3.6.1.5.5.7.48.1', caIssuers: '1.3.6.1.5.5.7.48.2' };
export const ocspSigningPurpose = '1.3.6.1.5.5.7.3.9';
const commonNameOid = '2.5.4.3';
const URI_NAME = 6;
const FULL_NAME = 0;
export const keyUsageBits = { digitalSignature: 0, keyCertSign: 5, cRLSign: 6 };

function extensionsOf(tbsElements) {
  const wrapper = tbsElements.find((node) => node.isContext(3));
  const extensions = new Map();
  for (const extension of wrapper?.children[0]?.children ?? []) {
    const [id, second, third] = extension.children;
    const critical = second.is(universal.boolean) ? booleanOf(second) : false;
    const value = (second.is(universal.boolean) ? third : second).content;
    extensions.set(oidOf(id), { critical, value: readDer(value) });
  }
  return extensions;
}

// The URIs among GeneralNames; other kinds of names cannot be fetched.
function uris(generalNames) {
  return generalNames
    .filter((name) => name.is(URI_NAME, tagClass.context) && !name.constructed)
    .map((name) => textOf(name));
}

function ocspUrls(extensions) {
  const access = extensions.get(extensionOids.authorityInfoAccess)?.value;
  return (access?.children ?? [])
    .filter((description) => oidOf(description.children[0]) === accessMethods.ocsp)
    .flatMap((description) => uris([description.children[1]]));
}

function crlUrls(extensions) {
  const points = extensions.get(extensionOids.crlDistributionPoints)?.value;
  return (points?.children ?? []).flatMap((point) => {
    const name = point.children.find((element) => element.isContext(0));
    const fullName = name?.children.find((element) => element.isContext(FULL_NAME));
    return fullName ? uris(fullName.children) : [];
  });
}

// The first common name of a Name, or the whole Name in hexadecimal when it has none: what
// messages call a certificate by.
function nameText(name) {
  for (const relative of name.children) {
    for (const attribute of relative.children) {
      if (oidOf(attribute.children[0]) === commonNameOid) return textOf(attribute.children[1]);
    }
  }
  return hex(name.bytes);
}

export function parseCertificate(der) {
  const bytes = Uint8Array.from(der);
  try {
    const certificate = readDer(bytes);
    const [tbs, signatureAlgorithm, signatureValue] = certificate.children;
    if (!certificate.isSequence() || !tbs?.isSequence()) throw new Error('it is not a certificate SEQUENCE');
    const elements = tbs.children[0]?.isContext(0) ? tbs.children.slice(1) : tbs.children;
    const [serialNumber, , issuer, validity, subject, subjectPublicKeyInfo] = elements;
    if (!serialNumber?.is(universal.integer) || !issuer?.isSequence() || !subject?.isSequence()) {
      throw new Error('its tbsCertificate lacks the serial number or a name');
    }
    if (!validity?.isSequence() || !subjectPublicKeyInfo?.isSequence()) {
      throw new Error('its tbsCertificate lacks the validity or the public key');
    }
    const extensions = extensionsOf(elements.slice(6));
    const keyUsage = extensions.get(extensionOids.keyUsage)?.value;
    const purposes = extensions.get(extensionOids.extendedKeyUsage)?.value;
    const basicConstraints = extensions.get(extensionOids.basicConstraints)?.value;
    const [notBefore, notAfter] = validity.children.map(timeOf);
    return {
      der: bytes,
      tbs: tbs.bytes,
      signatureAlgorithm,
      signature: bitStringBytes(signatureValue),
      serialNumber: serialNumber.content,
      issuer: issuer.bytes,
      subject: subject.bytes,
      name: nameText(subject),
      issuerName: nameText(issuer),
      subjectPublicKeyInfo: subjectPublicKeyInfo.bytes,
      publicKey: bitStringBytes(subjectPublicKeyInfo.children[1]),
      notBefore,
      notAfter,
      isAuthority: basicConstraints?.children[0]?.is(universal.boolean)
        ? booleanOf(basicConstraints.children[0])
        : false,
      keyUsage: keyUsage ? namedBitSet(keyUsage) : null,
      extendedKeyUsage: purposes ? purposes.children.map(oidOf) : null,
      ocspNoCheck: extensions.has(extensionOids.ocspNoCheck),
      subjectKeyIdentifier: extensions.get(extensionOids.subjectKeyIdentifier)?.value.content ?? null,
      ocspUrls: ocspUrls(extensions),
      crlUrls: crlUrls(extensions),
    };
  } catch (error) {
    throw new Error(`cannot read the certificate: ${readingFailure(error)}`);
  }
}

export function serialText(certificate) {
  return hex(certificate.serialNumber);
}

export const isSelfIssued = (certificate) => sameBytes(certificate.issuer, certificate.subject);

export function sameBytes(first, second) {
  if (first.length !== second.length) return false;
  for (let index = 0; index < first.length; index += 1) if (first[index] !== second[index]) return false;
  return true;
}
