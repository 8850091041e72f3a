import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { readCertificate } from './certificate.js';
import { certificateDer } from '../../../testdata/pki.js';

const issuingCa = { issuer: 'Vellumark Test Issuing CA', issuerOrganization: 'Vellumark Pruebas S.L.' };

describe('readCertificate summarises the test certificates', () => {
  const cases = [
    ['signer', { name: 'ANA GARCÍA LÓPEZ', nif: '12345678Z', ...issuingCa, signsDocuments: true }],
    ['cn-printable', { name: 'PRINTABLE HOLDER', nif: '12345678Z', ...issuingCa, signsDocuments: true }],
    ['cn-ia5', { name: 'ia5 holder', nif: 'idces-12345678Z', ...issuingCa, signsDocuments: true }],
    ['two-cns', { name: 'FIRST HOLDER', nif: 'ABCDEF-1', ...issuingCa, signsDocuments: true }],
    ['multi-valued-cn', { name: 'MULTI FIRST', nif: null, ...issuingCa, signsDocuments: true }],
    ['passport-serial', { name: 'PASSPORT HOLDER', nif: 'X1-2', ...issuingCa, signsDocuments: true }],
    ['version-1', { name: 'VERSION ONE', nif: '87654321X', ...issuingCa, signsDocuments: true }],
    ['expired', { name: 'EXPIRED HOLDER', nif: null, ...issuingCa, signsDocuments: true }],
    ['no-key-usage', { name: 'NO USAGES', nif: null, ...issuingCa, signsDocuments: true }],
    ['key-encipherment', { name: 'ENCIPHERMENT ONLY', nif: null, ...issuingCa, signsDocuments: false }],
    ['non-repudiation', { name: 'NON REPUDIATION ONLY', nif: null, ...issuingCa, signsDocuments: true }],
    ['server-auth', { name: 'SERVER AUTH', nif: null, ...issuingCa, signsDocuments: false }],
    ['server-and-client-auth', { name: 'SERVER AND CLIENT AUTH', nif: null, ...issuingCa, signsDocuments: true }],
    ['code-signing', { name: 'CODE SIGNING', nif: null, ...issuingCa, signsDocuments: false }],
    ['any-usage', { name: 'ANY USAGE', nif: null, ...issuingCa, signsDocuments: true }],
    ['document-signing', { name: 'DOCUMENT SIGNING', nif: null, ...issuingCa, signsDocuments: true }],
    [
      'microsoft-document-signing',
      { name: 'MICROSOFT DOCUMENT SIGNING', nif: null, ...issuingCa, signsDocuments: true },
    ],
    ['adobe-authentic-documents', { name: 'ADOBE AUTHENTIC DOCUMENTS', nif: null, ...issuingCa, signsDocuments: true }],
    // Issued by the root, whose name has no O; its only purpose is time-stamping.
    [
      'tsa',
      {
        name: 'Vellumark Test TSA',
        nif: null,
        issuer: 'Vellumark Test Root CA',
        issuerOrganization: null,
        signsDocuments: false,
      },
    ],
  ];
  for (const [certificate, expected] of cases) {
    test(certificate, () => {
      const { name, nif, issuer, issuerOrganization, signsDocuments } = readCertificate(certificateDer(certificate));
      assert.deepEqual({ name, nif, issuer, issuerOrganization, signsDocuments }, expected);
    });
  }
});

test('the validity period is read as instants, an expired one included', () => {
  const current = readCertificate(certificateDer('signer'));
  assert.deepEqual(
    [current.notBefore, current.notAfter],
    [new Date('2024-01-01T00:00:00Z'), new Date('2049-12-31T23:59:59Z')],
  );
  const expired = readCertificate(certificateDer('expired'));
  assert.deepEqual(
    [expired.notBefore, expired.notAfter],
    [new Date('2019-01-01T00:00:00Z'), new Date('2021-01-01T00:00:00Z')],
  );
});

test('a plain array of byte values reads like a byte array', () => {
  assert.equal(readCertificate(Array.from(certificateDer('signer'))).name, 'ANA GARCÍA LÓPEZ');
});

describe('readCertificate refuses', () => {
  const signer = certificateDer('signer');
  // The same certificate with its outer length written in three bytes instead of two.
  const longLength = Uint8Array.of(0x30, 0x83, 0x00, ...signer.subarray(2));

  const cases = [
    [
      'a certificate with an elliptic-curve key',
      certificateDer('ec-key'),
      /^cannot read the certificate: its public key is 1\.2\.840\.10045\.2\.1, not RSA/,
    ],
    [
      'a byte after the certificate',
      Uint8Array.of(...signer, 0),
      /^cannot read the certificate: unparsed DER bytes remain/,
    ],
    ['a truncated certificate', signer.subarray(0, signer.length - 1), /^cannot read the certificate: too few bytes/],
    ['a length that is not minimal', longLength, /^cannot read the certificate: the encoding is not DER/],
    [
      'DER that is no certificate',
      Uint8Array.of(0x30, 0x03, 0x02, 0x01, 0x01),
      /^cannot read the certificate: it is not a SEQUENCE starting with a tbsCertificate/,
    ],
    [
      'a subject CN in a BMPString',
      certificateDer('cn-bmp'),
      /^certificate name uses unsupported ASN\.1 string type 30$/,
    ],
    [
      'a subject CN that is not UTF-8',
      certificateDer('cn-invalid-utf8'),
      /^certificate name attribute CN is not valid UTF-8$/,
    ],
    ['a subject without CN', certificateDer('no-cn'), /^certificate name has no CN: C=ES, O=ACME, 2\.5\.4\.5=X1$/],
    // The attribute is only listed, yet its string type still stops the reading.
    [
      'a subject without CN listing a BMPString',
      certificateDer('no-cn-bmp-organization'),
      /^certificate name uses unsupported ASN\.1 string type 30$/,
    ],
    [
      'an issuer without CN under a complete subject',
      certificateDer('issuer-no-cn'),
      /^certificate name has no CN: C=ES, O=Vellumark Pruebas S\.L\., OU=Unidad sin nombre común$/,
    ],
  ];
  for (const [what, bytes, message] of cases) {
    test(what, () => {
      assert.throws(() => readCertificate(bytes), { message });
    });
  }
});
