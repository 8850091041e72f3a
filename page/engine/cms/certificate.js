// Reads a signer's X.509 certificate into the summary the interface and the signing entry use.

import { Tag, oidOf } from './der-reader.js';
import { decodeCanonicalDer, reasonOf } from './der.js';
import { oids } from './oids.js';
import { fitForSigning, readX509 } from './x509.js';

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

const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

// The text of a name attribute (read by readX509), strictly: a signer's name is shown as the
// identity that signs, so only the string types that hold it unambiguously are taken.
function attributeText({ type, value }) {
  switch (value.tag) {
    case Tag.UTF8_STRING:
      try {
        return utf8.decode(value.content);
      } catch {
        throw new Error(`certificate name attribute ${labelOf(type)} is not valid UTF-8`);
      }
    case Tag.PRINTABLE_STRING:
    case Tag.IA5_STRING:
      // One character per byte, the text these types hold.
      return Array.from(value.content, (byte) => String.fromCharCode(byte)).join('');
  }
  throw new Error(`certificate name uses unsupported ASN.1 string type ${value.number}`);
}

function labelOf(type) {
  return labels[type] ?? type;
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

function signsDocuments(certificate) {
  if (!fitForSigning(certificate)) return false;
  const purposes = certificate.extendedKeyUsage;
  return !purposes || purposes.some((purpose) => documentSigningUsages.includes(purpose));
}

// The signer's certificate must be strict DER, as its issuer and serial are copied into the
// signature byte for byte, and its key RSA.
export function readCertificate(certificate) {
  const der = Uint8Array.from(certificate);
  try {
    decodeCanonicalDer(der);
  } catch (error) {
    throw new Error(`cannot read the certificate: ${reasonOf(error)}`);
  }
  const read = readX509(der);
  const keyAlgorithm = oidOf(read.subjectPublicKeyInfo.child(0).child(0));
  if (keyAlgorithm !== oids.rsaEncryption) {
    throw new Error(`cannot read the certificate: its public key is ${keyAlgorithm}, not RSA (${oids.rsaEncryption})`);
  }
  const name = commonName(read.subjectAttributes);
  const serialNumber = firstText(read.subjectAttributes, oids.serialNumber);
  const issuer = commonName(read.issuerAttributes);
  return {
    name,
    nif: serialNumber === null ? null : withoutTypeAndCountryPrefix(serialNumber),
    issuer,
    issuerOrganization: firstText(read.issuerAttributes, oids.organizationName),
    notBefore: read.notBefore,
    notAfter: read.notAfter,
    signsDocuments: signsDocuments(read),
  };
}
