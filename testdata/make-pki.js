// Writes the test PKI into testdata/pki/: a root, an issuing CA, a time-stamping
// authority, the main test identity "signer" and one certificate per case the certificate reader
// must tell apart. Everything is derived from fixed seeds and fixed dates, so running it again
// gives byte-identical files; the output is committed and only needs regenerating when this
// script changes.
//
//   node testdata/make-pki.js
//
// Files: NAME.der and NAME.pem for every certificate, KEY.key.pem (PKCS #8) for every RSA key,
// and index.json telling for each certificate its issuer and the key that belongs to it.

import { createECDH, createHash } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import forge from 'node-forge';
import {
  contextTag,
  integerOfBytes,
  nullValue,
  objectIdentifier,
  octetString,
  sequence,
  setOf,
  tlv,
} from '../page/engine/cms/der-writer.js';
import {
  bmp,
  bitString,
  bool,
  ia5,
  integer,
  namedBits,
  printable,
  utcTime,
  utf8,
} from '../page/engine/testing/der-writer.js';

const outputDirectory = new URL('./pki/', import.meta.url);

// A deterministic byte source, so that key generation is repeatable.
function seededRandom(seed) {
  let counter = 0;
  return {
    getBytesSync(count) {
      let out = '';
      while (out.length < count) {
        out += createHash('sha256').update(`${seed}:${counter++}`).digest('binary');
      }
      return out.slice(0, count);
    },
  };
}

const rsaKeys = Object.fromEntries(
  ['root', 'intermediate', 'signer', 'tsa', 'other'].map((name) => [
    name,
    forge.pki.rsa.generateKeyPair({ bits: 2048, e: 0x10001, prng: seededRandom(`vellumark test key ${name}`) }),
  ]),
);

function rsaSubjectPublicKeyInfo(name) {
  const node = forge.pki.publicKeyToAsn1(rsaKeys[name].publicKey);
  return forge.util.binary.raw.decode(forge.asn1.toDer(node).getBytes());
}

function ecSubjectPublicKeyInfo() {
  const ecdh = createECDH('prime256v1');
  ecdh.setPrivateKey(createHash('sha256').update('vellumark test key ec').digest());
  return sequence(
    sequence(objectIdentifier('1.2.840.10045.2.1'), objectIdentifier('1.2.840.10045.3.1.7')),
    bitString(ecdh.getPublicKey()),
  );
}

// Name attributes, each giving one encoded AttributeTypeAndValue.
const attribute = (type, value) => sequence(objectIdentifier(type), value);
const C = (text) => attribute('2.5.4.6', printable(text));
const O = (value) => attribute('2.5.4.10', typeof value === 'string' ? utf8(value) : value);
const OU = (text) => attribute('2.5.4.11', utf8(text));
const CN = (value) => attribute('2.5.4.3', typeof value === 'string' ? utf8(value) : value);
const SERIAL = (text) => attribute('2.5.4.5', printable(text));
const name = (...attributes) => sequence(...attributes.map((a) => setOf(a)));

const usage = {
  digitalSignature: 0,
  nonRepudiation: 1,
  keyEncipherment: 2,
  keyCertSign: 5,
  cRLSign: 6,
};
const purpose = {
  serverAuth: '1.3.6.1.5.5.7.3.1',
  clientAuth: '1.3.6.1.5.5.7.3.2',
  codeSigning: '1.3.6.1.5.5.7.3.3',
  emailProtection: '1.3.6.1.5.5.7.3.4',
  timeStamping: '1.3.6.1.5.5.7.3.8',
  documentSigning: '1.3.6.1.5.5.7.3.36',
  anyExtendedKeyUsage: '2.5.29.37.0',
  microsoftDocumentSigning: '1.3.6.1.4.1.311.10.3.12',
  adobeAuthenticDocuments: '1.2.840.113583.1.1.5',
};

const extension = (type, critical, value) =>
  sequence(objectIdentifier(type), ...(critical ? [bool(true)] : []), octetString(value));

const valid = { notBefore: new Date('2024-01-01T00:00:00Z'), notAfter: new Date('2049-12-31T23:59:59Z') };
const holder = (cn) => name(C('ES'), CN(cn));
const leaf = {
  issuer: 'intermediate',
  key: 'signer',
  keyUsage: [usage.digitalSignature, usage.nonRepudiation],
  extendedKeyUsage: [purpose.clientAuth, purpose.emailProtection],
};
const authority = { ca: true, keyUsage: [usage.keyCertSign, usage.cRLSign] };

const certificates = {
  root: { ...authority, issuer: 'root', key: 'root', subject: name(C('ES'), CN('Vellumark Test Root CA')) },
  intermediate: {
    ...authority,
    issuer: 'root',
    key: 'intermediate',
    subject: name(C('ES'), O('Vellumark Pruebas S.L.'), CN('Vellumark Test Issuing CA')),
  },
  // An issuing CA whose name has no CN; its key is the intermediate's, which does not matter here.
  'no-cn-ca': {
    ...authority,
    issuer: 'root',
    key: 'intermediate',
    subject: name(C('ES'), O('Vellumark Pruebas S.L.'), OU('Unidad sin nombre común')),
  },
  tsa: {
    issuer: 'root',
    key: 'tsa',
    subject: name(C('ES'), O('Vellumark Pruebas S.L.'), CN('Vellumark Test TSA')),
    keyUsage: [usage.digitalSignature],
    extendedKeyUsage: [purpose.timeStamping],
    extendedKeyUsageCritical: true,
  },
  signer: {
    ...leaf,
    // A serial whose top bit is setOf, so its INTEGER carries a leading zero byte.
    serial: Uint8Array.of(
      0x00,
      0x9c,
      0x1e,
      0x57,
      0xa3,
      0x00,
      0x42,
      0x10,
      0x7f,
      0xee,
      0x01,
      0x23,
      0x45,
      0x67,
      0x89,
      0xab,
      0xcd,
    ),
    subject: name(C('ES'), SERIAL('IDCES-12345678Z'), attribute('2.5.4.42', utf8('ANA')), CN('ANA GARCÍA LÓPEZ')),
  },
  'cn-printable': { ...leaf, subject: name(C('ES'), SERIAL('12345678Z'), CN(printable('PRINTABLE HOLDER'))) },
  'cn-ia5': { ...leaf, subject: name(SERIAL('idces-12345678Z'), CN(ia5('ia5 holder'))) },
  'cn-bmp': { ...leaf, subject: name(C('ES'), CN(bmp('BMP HOLDER'))) },
  'cn-invalid-utf8': { ...leaf, subject: name(CN(tlv(0x0c, Uint8Array.of(0x41, 0xc3, 0x28)))) },
  'two-cns': { ...leaf, subject: name(CN('FIRST HOLDER'), SERIAL('ABCDEF-1'), CN('SECOND HOLDER')) },
  'passport-serial': { ...leaf, subject: name(SERIAL('PASES-X1-2'), CN('PASSPORT HOLDER')) },
  // One multi-valued name component holding two CNs: the first encoded one is the name.
  'multi-valued-cn': {
    ...leaf,
    subject: sequence(setOf(C('ES')), setOf(CN('MULTI FIRST'), CN('MULTI SECOND'))),
  },
  'no-cn': { ...leaf, subject: name(C('ES'), O('ACME'), SERIAL('X1')) },
  'no-cn-bmp-organization': { ...leaf, subject: name(C('ES'), O(bmp('ACME'))) },
  'issuer-no-cn': { ...leaf, issuer: 'no-cn-ca', subject: holder('UNDER A NAMELESS CA') },
  'no-key-usage': { ...leaf, keyUsage: null, extendedKeyUsage: null, subject: holder('NO USAGES') },
  'key-encipherment': { ...leaf, keyUsage: [usage.keyEncipherment], subject: holder('ENCIPHERMENT ONLY') },
  'non-repudiation': {
    ...leaf,
    keyUsage: [usage.nonRepudiation],
    extendedKeyUsage: null,
    subject: holder('NON REPUDIATION ONLY'),
  },
  'server-auth': { ...leaf, extendedKeyUsage: [purpose.serverAuth], subject: holder('SERVER AUTH') },
  'server-and-client-auth': {
    ...leaf,
    extendedKeyUsage: [purpose.serverAuth, purpose.clientAuth],
    subject: holder('SERVER AND CLIENT AUTH'),
  },
  'code-signing': { ...leaf, extendedKeyUsage: [purpose.codeSigning], subject: holder('CODE SIGNING') },
  'any-usage': { ...leaf, extendedKeyUsage: [purpose.anyExtendedKeyUsage], subject: holder('ANY USAGE') },
  'document-signing': { ...leaf, extendedKeyUsage: [purpose.documentSigning], subject: holder('DOCUMENT SIGNING') },
  'microsoft-document-signing': {
    ...leaf,
    extendedKeyUsage: [purpose.microsoftDocumentSigning],
    subject: holder('MICROSOFT DOCUMENT SIGNING'),
  },
  'adobe-authentic-documents': {
    ...leaf,
    extendedKeyUsage: [purpose.adobeAuthenticDocuments],
    subject: holder('ADOBE AUTHENTIC DOCUMENTS'),
  },
  'ec-key': { ...leaf, key: null, publicKey: ecSubjectPublicKeyInfo(), subject: holder('ELLIPTIC CURVE') },
  'version-1': { ...leaf, version1: true, subject: name(C('ES'), SERIAL('IDCES-87654321X'), CN('VERSION ONE')) },
  expired: {
    ...leaf,
    validity: { notBefore: new Date('2019-01-01T00:00:00Z'), notAfter: new Date('2021-01-01T00:00:00Z') },
    subject: holder('EXPIRED HOLDER'),
  },
};

function extensionsOf(spec) {
  const list = [];
  if (spec.ca) list.push(extension('2.5.29.19', true, sequence(bool(true))));
  if (spec.keyUsage) list.push(extension('2.5.29.15', true, namedBits(spec.keyUsage)));
  if (spec.extendedKeyUsage) {
    list.push(
      extension('2.5.29.37', !!spec.extendedKeyUsageCritical, sequence(...spec.extendedKeyUsage.map(objectIdentifier))),
    );
  }
  return list;
}

const sha256WithRsa = sequence(objectIdentifier('1.2.840.113549.1.1.11'), nullValue());
let nextSerial = 0x1001;

function makeCertificate(certificateName) {
  const spec = certificates[certificateName];
  const issuerSpec = certificates[spec.issuer];
  const validity = spec.validity ?? valid;
  const extensions = spec.version1 ? [] : extensionsOf(spec);
  const tbs = sequence(
    ...(spec.version1 ? [] : [contextTag(0, integer(2))]),
    spec.serial ? integerOfBytes(spec.serial) : integer(nextSerial++),
    sha256WithRsa,
    issuerSpec.subject,
    sequence(utcTime(validity.notBefore), utcTime(validity.notAfter)),
    spec.subject,
    spec.publicKey ?? rsaSubjectPublicKeyInfo(spec.key),
    ...(extensions.length ? [contextTag(3, sequence(...extensions))] : []),
  );
  const digest = forge.md.sha256.create().update(forge.util.binary.raw.encode(tbs));
  const signature = forge.util.binary.raw.decode(rsaKeys[issuerSpec.key].privateKey.sign(digest));
  return sequence(tbs, sha256WithRsa, bitString(signature));
}

function pem(label, der) {
  const lines = Buffer.from(der)
    .toString('base64')
    .match(/.{1,64}/g);
  return `-----BEGIN ${label}-----\n${lines.join('\n')}\n-----END ${label}-----\n`;
}

mkdirSync(outputDirectory, { recursive: true });
const index = {};
for (const certificateName of Object.keys(certificates)) {
  const der = makeCertificate(certificateName);
  writeFileSync(new URL(`${certificateName}.der`, outputDirectory), der);
  writeFileSync(new URL(`${certificateName}.pem`, outputDirectory), pem('CERTIFICATE', der));
  index[certificateName] = { issuer: certificates[certificateName].issuer, key: certificates[certificateName].key };
}
for (const [keyName, { privateKey }] of Object.entries(rsaKeys)) {
  const info = forge.pki.wrapRsaPrivateKey(forge.pki.privateKeyToAsn1(privateKey));
  writeFileSync(
    new URL(`${keyName}.key.pem`, outputDirectory),
    forge.pki.privateKeyInfoToPem(info).replace(/\r\n/g, '\n'),
  );
}
writeFileSync(new URL('index.json', outputDirectory), `${JSON.stringify(index, null, 2)}\n`);
