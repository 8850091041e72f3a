// Reads the parts of an X.509 certificate that validation needs, for any key type: names for
// people, names and keys for chain building, validity, key usages and the signed bytes.

import { Tag, equalBytes, hexOf, oidOf, readDer, textOf, timeOf } from './der-reader.js';

const COMMON_NAME = '2.5.4.3';
const SERIAL_NUMBER = '2.5.4.5';
const ORGANIZATION = '2.5.4.10';
const KEY_USAGE = '2.5.29.15';
const EXTENDED_KEY_USAGE = '2.5.29.37';
const BASIC_CONSTRAINTS = '2.5.29.19';
const SUBJECT_KEY_IDENTIFIER = '2.5.29.14';

export const purposes = {
  timeStamping: '1.3.6.1.5.5.7.3.8',
  ocspSigning: '1.3.6.1.5.5.7.3.9',
};

function nameAttributes(name) {
  const attributes = [];
  for (const component of name.children) {
    for (const attribute of component.constructed ? component.children : []) {
      if (attribute.is(Tag.SEQUENCE)) attributes.push({ type: oidOf(attribute.child(0)), value: attribute.child(1) });
    }
  }
  return attributes;
}

const firstText = (attributes, type) => {
  const found = attributes.find((attribute) => attribute.type === type);
  return found ? (textOf(found.value) ?? null) : null;
};

// The name as people read it: its common name, else its organisation, else the whole name.
export function displayName(name) {
  const attributes = nameAttributes(name);
  return (
    firstText(attributes, COMMON_NAME) ??
    firstText(attributes, ORGANIZATION) ??
    (attributes.map((attribute) => textOf(attribute.value) ?? '').join(', ') || '(no name)')
  );
}

function extensionsOf(tbsElements) {
  const wrapper = tbsElements.find((element) => element.tag === 0xa3);
  const extensions = new Map();
  for (const extension of wrapper?.child(0)?.children ?? []) {
    const id = oidOf(extension.child(0));
    const value = extension.children.find((part) => part.is(Tag.OCTET_STRING));
    if (id && value) extensions.set(id, value.content);
  }
  return extensions;
}

function keyUsageOf(extensions) {
  const value = extensions.get(KEY_USAGE);
  if (!value) return null;
  const bits = readDer(value);
  if (!bits.is(Tag.BIT_STRING)) throw new Error('its keyUsage extension is not a BIT STRING');
  const first = bits.content[1] ?? 0;
  return {
    digitalSignature: (first & 0x80) !== 0,
    nonRepudiation: (first & 0x40) !== 0,
    keyCertSign: (first & 0x04) !== 0,
    cRLSign: (first & 0x02) !== 0,
  };
}

function extendedKeyUsageOf(extensions) {
  const value = extensions.get(EXTENDED_KEY_USAGE);
  if (!value) return null;
  const list = readDer(value);
  if (!list.is(Tag.SEQUENCE)) throw new Error('its extKeyUsage extension is not a SEQUENCE');
  return list.children.map(oidOf);
}

function isAuthority(extensions) {
  const value = extensions.get(BASIC_CONSTRAINTS);
  if (!value) return false;
  const constraints = readDer(value);
  const flag = constraints.child(0);
  return flag?.is(Tag.BOOLEAN) === true && flag.content[0] !== 0;
}

// Throws with a reason when the bytes are not a certificate this reader can take apart.
export function readX509(der) {
  const certificate = readDer(der);
  const [tbs, signatureAlgorithm, signatureValue] = certificate.is(Tag.SEQUENCE) ? certificate.children : [];
  if (!tbs?.is(Tag.SEQUENCE) || !signatureAlgorithm?.is(Tag.SEQUENCE) || !signatureValue?.is(Tag.BIT_STRING)) {
    throw new Error('it is not a SEQUENCE of tbsCertificate, signatureAlgorithm and signatureValue');
  }
  const elements = tbs.children;
  const fields = elements[0]?.tag === 0xa0 ? elements.slice(1) : elements;
  const [serialNumber, , issuer, validity, subject, subjectPublicKeyInfo] = fields;
  if (
    !serialNumber?.is(Tag.INTEGER) ||
    !issuer?.is(Tag.SEQUENCE) ||
    !validity?.is(Tag.SEQUENCE) ||
    !subject?.is(Tag.SEQUENCE) ||
    !subjectPublicKeyInfo?.is(Tag.SEQUENCE)
  ) {
    throw new Error('its tbsCertificate lacks a serial number, names, validity or key');
  }
  const notBefore = timeOf(validity.child(0));
  const notAfter = timeOf(validity.child(1));
  if (!notBefore || !notAfter) throw new Error('its validity period is not two times');
  const extensions = extensionsOf(fields);
  const subjectAttributes = nameAttributes(subject);
  return {
    der: certificate.encoded,
    tbs: tbs.encoded,
    signatureAlgorithm,
    // A BIT STRING's first content byte counts the unused bits, always 0 for a signature.
    signature: signatureValue.content.subarray(1),
    serialNumber: serialNumber.content,
    serialHex: hexOf(serialNumber.content),
    issuerName: issuer.encoded,
    subjectName: subject.encoded,
    subjectPublicKeyInfo,
    subjectKeyIdentifier: extensions.has(SUBJECT_KEY_IDENTIFIER)
      ? readDer(extensions.get(SUBJECT_KEY_IDENTIFIER)).content
      : null,
    name: displayName(subject),
    serialNumberAttribute: firstText(subjectAttributes, SERIAL_NUMBER),
    issuer: displayName(issuer),
    notBefore,
    notAfter,
    keyUsage: keyUsageOf(extensions),
    extendedKeyUsage: extendedKeyUsageOf(extensions),
    isAuthority: isAuthority(extensions),
  };
}

// readX509, or null for bytes that are no certificate: pools of certificates from documents keep
// what they can read.
export function tryReadX509(der) {
  try {
    return readX509(der);
  } catch {
    return null;
  }
}

export const sameCertificate = (first, second) => equalBytes(first.der, second.der);

export function isValidAt(certificate, time) {
  return time >= certificate.notBefore && time <= certificate.notAfter;
}

export function fitForSigning(certificate) {
  return !certificate.keyUsage || certificate.keyUsage.digitalSignature || certificate.keyUsage.nonRepudiation;
}
