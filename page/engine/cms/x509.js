// Reads an X.509 certificate, for any key type, into what validation needs: names for people,
// names and keys as their exact bytes for chain building and revocation lookups, the signed bytes,
// validity, key usages, and where the certificate's status is published.

import { equalBytes, hex } from '../bytes.js';
import {
  Tag,
  bitStringBytes,
  booleanOf,
  latin1,
  namedBitSet,
  oidOf,
  readDer,
  readingFailure,
  textOf,
  timeOf,
} from './der-reader.js';
import { oids } from './oids.js';

export const purposes = {
  timeStamping: '1.3.6.1.5.5.7.3.8',
  ocspSigning: '1.3.6.1.5.5.7.3.9',
};

const accessMethods = { ocsp: '1.3.6.1.5.5.7.48.1', caIssuers: '1.3.6.1.5.5.7.48.2' };
const URI_NAME = 6;
const FULL_NAME = 0;

// Attributes in encoding order: name components in order, and values within one in order.
function nameAttributes(name) {
  return name.children.flatMap((component) =>
    component.children.map((attribute) => {
      if (!attribute.is(Tag.SEQUENCE)) throw new Error('a name attribute is not a SEQUENCE');
      const type = oidOf(attribute.child(0));
      if (!type || !attribute.child(1)) throw new Error('a name attribute lacks its type or value');
      return { type, value: attribute.child(1) };
    }),
  );
}

const firstText = (attributes, type) => {
  const found = attributes.find((attribute) => attribute.type === type);
  return found ? (textOf(found.value) ?? null) : null;
};

// The name as people read it: its common name, else its organisation, else the whole name.
function displayName(attributes) {
  return (
    firstText(attributes, oids.commonName) ??
    firstText(attributes, oids.organizationName) ??
    (attributes.map((attribute) => textOf(attribute.value) ?? '').join(', ') || '(no name)')
  );
}

// Extensions by id, each with its value read as the DER it must be.
function extensionsOf(wrapper) {
  const extensions = new Map();
  for (const extension of wrapper?.child(0)?.children ?? []) {
    const [id, second, third] = extension.children;
    const critical = second?.is(Tag.BOOLEAN) === true && booleanOf(second);
    const value = second?.is(Tag.BOOLEAN) ? third : second;
    if (!oidOf(id) || !value?.is(Tag.OCTET_STRING)) throw new Error('an extension lacks its id or value');
    extensions.set(oidOf(id), { critical, value: readDer(value.content) });
  }
  return extensions;
}

function keyUsageOf(extensions) {
  const value = extensions.get(oids.keyUsage)?.value;
  if (!value) return null;
  const bits = namedBitSet(value);
  return {
    digitalSignature: bits.has(0),
    nonRepudiation: bits.has(1),
    keyCertSign: bits.has(5),
    cRLSign: bits.has(6),
  };
}

function extendedKeyUsageOf(extensions) {
  const list = extensions.get(oids.extendedKeyUsage)?.value;
  if (!list) return null;
  if (!list.is(Tag.SEQUENCE)) throw new Error('its extKeyUsage extension is not a SEQUENCE');
  return list.children.map((purpose) => {
    if (!purpose.is(Tag.OID)) throw new Error('its extKeyUsage extension lists something other than purposes');
    return oidOf(purpose);
  });
}

function isAuthority(extensions) {
  const flag = extensions.get(oids.basicConstraints)?.value.child(0);
  return flag?.is(Tag.BOOLEAN) === true && booleanOf(flag);
}

// The URIs among GeneralNames; other kinds of names cannot be fetched.
function uris(generalNames) {
  return generalNames
    .filter((name) => name.isContext(URI_NAME) && !name.constructed)
    .map((name) => latin1(name.content));
}

function ocspUrls(extensions) {
  const access = extensions.get(oids.authorityInfoAccess)?.value;
  return (access?.children ?? [])
    .filter((description) => oidOf(description.child(0)) === accessMethods.ocsp)
    .flatMap((description) => uris([description.child(1)].filter(Boolean)));
}

function crlUrls(extensions) {
  const points = extensions.get(oids.crlDistributionPoints)?.value;
  return (points?.children ?? []).flatMap((point) => {
    const name = point.children.find((element) => element.isContext(0));
    const fullName = name?.children.find((element) => element.isContext(FULL_NAME));
    return fullName ? uris(fullName.children) : [];
  });
}

function fieldsOf(certificate) {
  const [tbs, signatureAlgorithm, signatureValue] = certificate.is(Tag.SEQUENCE) ? certificate.children : [];
  if (!tbs?.is(Tag.SEQUENCE) || !signatureAlgorithm?.is(Tag.SEQUENCE) || !signatureValue?.is(Tag.BIT_STRING)) {
    throw new Error('it is not a SEQUENCE starting with a tbsCertificate SEQUENCE, then its signature');
  }
  // The version is an explicit [0] that version-1 certificates leave out: positions count after it.
  const elements = tbs.children[0]?.tag === 0xa0 ? tbs.children.slice(1) : tbs.children;
  const [serialNumber, , issuer, validity, subject, subjectPublicKeyInfo] = elements;
  if (
    !serialNumber?.is(Tag.INTEGER) ||
    !issuer?.is(Tag.SEQUENCE) ||
    !validity?.is(Tag.SEQUENCE) ||
    !subject?.is(Tag.SEQUENCE) ||
    !subjectPublicKeyInfo?.is(Tag.SEQUENCE)
  ) {
    throw new Error('its tbsCertificate lacks a serial number, names, validity or key');
  }
  const extensions = extensionsOf(elements.slice(6).find((element) => element.tag === 0xa3));
  return {
    tbs,
    signatureAlgorithm,
    signatureValue,
    serialNumber,
    issuer,
    validity,
    subject,
    subjectPublicKeyInfo,
    extensions,
  };
}

// Throws "cannot read the certificate: …" (`which` naming it otherwise) when the bytes are not a
// certificate this reader can take apart. Names, keys and the serial number are the certificate's
// own bytes.
export function readX509(der, which = 'the certificate') {
  const bytes = Uint8Array.from(der);
  try {
    const certificate = readDer(bytes);
    const fields = fieldsOf(certificate);
    const { extensions, subjectPublicKeyInfo } = fields;
    const [notBefore, notAfter] = fields.validity.children.map(timeOf);
    if (!notAfter) throw new Error('its validity period is not two times');
    const subjectAttributes = nameAttributes(fields.subject);
    const issuerAttributes = nameAttributes(fields.issuer);
    const keyIdentifier = extensions.get(oids.subjectKeyIdentifier)?.value;
    return {
      der: bytes,
      tbs: fields.tbs.encoded,
      signatureAlgorithm: fields.signatureAlgorithm,
      signature: bitStringBytes(fields.signatureValue),
      serialNumber: fields.serialNumber.content,
      serialHex: hex(fields.serialNumber.content),
      issuerName: fields.issuer.encoded,
      subjectName: fields.subject.encoded,
      subjectAttributes,
      issuerAttributes,
      subjectPublicKeyInfo,
      publicKey: bitStringBytes(subjectPublicKeyInfo.child(1)),
      subjectKeyIdentifier: keyIdentifier ? keyIdentifier.content : null,
      name: displayName(subjectAttributes),
      serialNumberAttribute: firstText(subjectAttributes, oids.serialNumber),
      issuer: displayName(issuerAttributes),
      notBefore,
      notAfter,
      keyUsage: keyUsageOf(extensions),
      extendedKeyUsage: extendedKeyUsageOf(extensions),
      isAuthority: isAuthority(extensions),
      ocspNoCheck: extensions.has(oids.ocspNoCheck),
      ocspUrls: ocspUrls(extensions),
      crlUrls: crlUrls(extensions),
    };
  } catch (error) {
    throw new Error(`cannot read ${which}: ${readingFailure(error)}`);
  }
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

export const isSelfIssued = (certificate) => equalBytes(certificate.issuerName, certificate.subjectName);

export function isValidAt(certificate, time) {
  return time >= certificate.notBefore && time <= certificate.notAfter;
}

export function fitForSigning(certificate) {
  return !certificate.keyUsage || certificate.keyUsage.digitalSignature || certificate.keyUsage.nonRepudiation;
}
