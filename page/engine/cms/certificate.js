// Reads a signer's X.509 certificate into the summary the interface and the signing entry use.

import forge from 'node-forge';
import {
  Class,
  Type,
  contentBytes,
  decodeCanonicalDer,
  decodeDer,
  fromBinary,
  isContextTag,
  isSequence,
  isUniversal,
  oidText,
  reasonOf,
  toBinary,
} from './der.js';
import { oids } from './oids.js';

const labels = {
  [oids.commonName]: 'CN',
  [oids.countryName]: 'C',
  [oids.localityName]: 'L',
  [oids.stateOrProvinceName]: 'ST',
  [oids.organizationName]: 'O',
  [oids.organizationalUnitName]: 'OU',
  [oids.emailAddress]: 'E',
};

export const documentSigningUsages = [
  oids.clientAuth,
  oids.emailProtection,
  oids.anyExtendedKeyUsage,
  oids.documentSigning,
  oids.microsoftDocumentSigning,
  oids.adobeAuthenticDocumentsTrust,
];

// The fields of a decoded certificate that are copied elsewhere byte for byte. The version is an
// explicit [0] that version-1 certificates leave out, so positions count after it.
export function certificateFields(certificate) {
  const tbs = isSequence(certificate) ? certificate.value[0] : undefined;
  if (!isSequence(tbs)) throw new Error('it is not a SEQUENCE starting with a tbsCertificate SEQUENCE');
  const elements = isContextTag(tbs.value[0], 0) ? tbs.value.slice(1) : tbs.value;
  const [serialNumber, , issuer, , subject, subjectPublicKeyInfo] = elements;
  const expect = (ok, what) => {
    if (!ok) throw new Error(`its tbsCertificate has no ${what} where one belongs`);
  };
  expect(isUniversal(serialNumber, Type.INTEGER) && !serialNumber.constructed, 'serialNumber INTEGER');
  expect(isSequence(issuer), 'issuer Name');
  expect(isSequence(subject), 'subject Name');
  expect(isSequence(subjectPublicKeyInfo) && isSequence(subjectPublicKeyInfo.value[0]), 'subjectPublicKeyInfo');
  return { serialNumber, issuer, subject, subjectPublicKeyInfo };
}

const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

function attributeText({ type, value }) {
  if (value.tagClass === Class.UNIVERSAL && !value.constructed) {
    switch (value.type) {
      case Type.UTF8:
        try {
          return utf8.decode(contentBytes(value));
        } catch {
          throw new Error(`certificate name attribute ${labelOf(type)} is not valid UTF-8`);
        }
      case Type.PRINTABLESTRING:
      case Type.IA5STRING:
        // forge keeps content octets as one character per byte, which is the text wanted here.
        return value.value;
    }
  }
  throw new Error(`certificate name uses unsupported ASN.1 string type ${value.type}`);
}

function labelOf(type) {
  return labels[type] ?? type;
}

// Attributes in encoding order: name components in order, and values within one in order.
function nameAttributes(name) {
  return name.value.flatMap((component) =>
    component.value.map((attribute) => ({ type: oidText(attribute.value[0]), value: attribute.value[1] })),
  );
}

function firstText(attributes, type) {
  const found = attributes.find((attribute) => attribute.type === type);
  return found ? attributeText(found) : null;
}

function commonName(attributes) {
  const name = firstText(attributes, oids.commonName);
  if (name !== null) return name;
  const listed = attributes.map((attribute) => `${labelOf(attribute.type)}=${attributeText(attribute)}`);
  throw new Error(`certificate name has no CN: ${listed.join(', ')}`);
}

function withoutTypeAndCountryPrefix(serialNumber) {
  return /^[A-Z]{5}-/.test(serialNumber) ? serialNumber.slice(6) : serialNumber;
}

// The first extension with this id, decoded, or null. forge has already parsed the extensions
// leniently; what is read here is checked again.
function extensionValue(parsed, id, wanted, what) {
  const extension = parsed.extensions.find((candidate) => candidate.id === id);
  if (!extension) return null;
  let value;
  try {
    value = decodeDer(fromBinary(extension.value));
  } catch (error) {
    throw new Error(`cannot read the certificate: its ${what} extension is not DER: ${error.message}`);
  }
  if (!wanted(value)) throw new Error(`cannot read the certificate: its ${what} extension is malformed`);
  return value;
}

function signsDocuments(parsed) {
  const isBitString = (node) => isUniversal(node, Type.BITSTRING) && !node.constructed;
  const keyUsage = extensionValue(parsed, oids.keyUsage, isBitString, 'keyUsage');
  if (keyUsage) {
    // BIT STRING content: the unused-bit count, then bit 0 (digitalSignature) as the top bit of
    // the next byte and bit 1 (nonRepudiation) below it.
    const firstBits = keyUsage.value.length > 1 ? keyUsage.value.charCodeAt(1) : 0;
    if ((firstBits & 0xc0) === 0) return false;
  }
  const isPurposeList = (node) => isSequence(node) && node.value.every((p) => isUniversal(p, Type.OID));
  const extendedKeyUsage = extensionValue(parsed, oids.extendedKeyUsage, isPurposeList, 'extKeyUsage');
  if (!extendedKeyUsage) return true;
  return extendedKeyUsage.value.some((purpose) => documentSigningUsages.includes(oidText(purpose)));
}

export function readCertificate(certificate) {
  let fields;
  let parsed;
  try {
    const der = Uint8Array.from(certificate);
    fields = certificateFields(decodeCanonicalDer(der));
    const keyAlgorithm = oidText(fields.subjectPublicKeyInfo.value[0].value[0]);
    if (keyAlgorithm !== oids.rsaEncryption) {
      throw new Error(`its public key is ${keyAlgorithm}, not RSA (${oids.rsaEncryption})`);
    }
    // forge's parser wants the BIT STRINGs decoded (the RSA key inside one), which is its default.
    parsed = forge.pki.certificateFromAsn1(forge.asn1.fromDer(toBinary(der)));
  } catch (error) {
    throw new Error(`cannot read the certificate: ${reasonOf(error)}`);
  }

  const subject = nameAttributes(fields.subject);
  const name = commonName(subject);
  const serialNumber = firstText(subject, oids.serialNumber);
  const issuerName = nameAttributes(fields.issuer);
  const issuer = commonName(issuerName);
  return {
    name,
    nif: serialNumber === null ? null : withoutTypeAndCountryPrefix(serialNumber),
    issuer,
    issuerOrganization: firstText(issuerName, oids.organizationName),
    notBefore: parsed.validity.notBefore,
    notAfter: parsed.validity.notAfter,
    signsDocuments: signsDocuments(parsed),
  };
}
