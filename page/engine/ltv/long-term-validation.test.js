import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fetchOverHttp, startRevocationServices } from '../../../testdata/revocation-server.js';
import { startTsa } from '../../../testdata/tsa-server.js';
import { preparePdf } from '../pdf/pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import {
  contentsValues,
  revocationSigner,
  securityStore,
  signWithPdfsig,
  verifyDocumentTimestamp,
  verifyStoredCrl,
  verifyStoredOcsp,
} from '../testing/long-term-fixtures.js';
import { pdfboxSecurityStore } from '../testing/pdfbox.js';
import { textPdf } from '../testing/pdf-fixtures.js';
import { createNssDatabase } from '../testing/pdf-nss-database.js';
import { pdfsigReport, qpdfCheck, signaturesIn } from '../testing/pdf-validators.js';
import { verifySignatures } from '../verify/verify-signatures.js';
import { addDocumentTimestamp, addLongTermValidation, CertificateRevokedError } from './index.js';

let services;
let tsa;
let nss;
before(async () => {
  services = await startRevocationServices({ slowMs: 2000 });
  const { pki } = services;
  tsa = await startTsa({ certificate: await pki.der('tsa'), privateKeyPem: await pki.privateKeyPem('tsa') });
  nss = await createNssDatabase(await mkdtemp(join(tmpdir(), 'vellumark-ltv-nss-')));
});
after(async () => {
  await services?.close();
  await tsa?.close();
  if (nss) await rm(nss, { recursive: true, force: true });
});

async function signed(name = 'signer', bytes) {
  const input = bytes ?? (await preparePdf(await textPdf(2)));
  const { pdf } = await signPdf(input, await revocationSigner(services.pki, name), { timestamp: tsa.transport });
  return pdf;
}

const fetchRevocation = (query) => fetchOverHttp(query);
const vriKeyOf = (contents) => createHash('sha1').update(contents).digest('hex').toUpperCase();
const startsWith = (bytes, prefix) => Buffer.from(bytes.subarray(0, prefix.length)).equals(Buffer.from(prefix));
const same = (first, second) => Buffer.from(first).equals(Buffer.from(second));

describe('long-term validation of a time-stamped signature', () => {
  let input;
  let result;
  before(async () => {
    services.reset();
    input = await signed();
    result = await addLongTermValidation(input, { fetchRevocation, latest: true });
  });

  test('adds the data of both chains in an update after the signature, which stays valid', async () => {
    assert.deepEqual(result.extended, ['Firma1']);
    assert.deepEqual(result.missing, []);
    assert.ok(result.pdf.length > input.length && startsWith(result.pdf, input));
    const [report] = await pdfsigReport(result.pdf, nss);
    assert.equal(report.valid, true, report.report);
    assert.equal(report.total, false);
    await qpdfCheck(result.pdf);
    // OCSP for the signer (delegated responder) and the issuing CA (the root itself); the
    // time-stamping authority names only a CRL.
    assert.deepEqual(services.requests.map(({ path }) => path).sort(), [
      '/crl/root.crl',
      '/ocsp/intermediate',
      '/ocsp/root',
    ]);
  });

  test('stores responses and lists that openssl verifies, keyed by the signature', async () => {
    const store = await securityStore(result.pdf);
    const { der } = services.pki;
    const expected = await Promise.all(['signer', 'intermediate', 'root', 'tsa', 'responder'].map(der));
    assert.equal(store.certs.length, expected.length);
    for (const certificate of expected) assert.ok(store.certs.some((stored) => same(stored, certificate)));
    assert.equal(store.ocsps.length, 2);
    for (const response of store.ocsps) {
      const text = await verifyStoredOcsp(response, services.pki);
      assert.match(text, /Response verify OK/);
      assert.match(text, /Cert Status: good/);
    }
    assert.equal(store.crls.length, 1);
    assert.match(await verifyStoredCrl(store.crls[0], services.pki), /verify OK/);

    const [{ contents }] = contentsValues(result.pdf);
    const entry = store.vri.get(vriKeyOf(contents));
    assert.ok(entry, `no /VRI entry ${vriKeyOf(contents)} among ${[...store.vri.keys()]}`);
    assert.equal(entry.cert.length, 5);
    assert.equal(entry.ocsp.length, 2);
    assert.equal(entry.crl.length, 1);
    assert.ok(Math.abs(entry.tu - Date.now()) < 60000);
  });

  test('a second signature later adds its own entry to the same store without storing anything twice', async () => {
    const twice = await signed('signer', result.pdf);
    const again = await addLongTermValidation(twice, { fetchRevocation, latest: true });
    assert.deepEqual(again.extended, ['Firma2']);
    const store = await securityStore(again.pdf);
    assert.equal(store.vri.size, 2);
    assert.equal(store.certs.length, 5);
    assert.equal(store.crls.length, 1);
    const reports = await pdfsigReport(again.pdf, nss);
    assert.deepEqual(
      reports.map((report) => report.valid),
      [true, true],
    );
    await qpdfCheck(again.pdf);
  });
});

describe('an already signed document of somebody else', () => {
  test('gets data for every signature that lacks it, and nothing when none does', async () => {
    const byPoppler = await signWithPdfsig(await textPdf(1), services.pki, 'crl-signer');
    const both = await signed('signer', await preparePdf(byPoppler));
    const result = await addLongTermValidation(both, { fetchRevocation });
    assert.deepEqual(result.missing, []);
    assert.equal(result.extended.length, 2);
    const store = await securityStore(result.pdf);
    for (const { contents } of contentsValues(both)) assert.ok(store.vri.has(vriKeyOf(contents)));
    const reports = await pdfsigReport(result.pdf, nss);
    assert.deepEqual(
      reports.map((report) => report.valid),
      [true, true],
    );

    const nothingLacking = await addLongTermValidation(result.pdf, { fetchRevocation });
    assert.deepEqual(nothingLacking.extended, []);
    assert.ok(same(nothingLacking.pdf, result.pdf));
  });
});

describe('when the data cannot be had', () => {
  const intermediateServices = (behaviour) => ({
    '/ocsp/intermediate': behaviour,
    '/crl/intermediate.crl': behaviour,
  });
  const cases = [
    {
      name: 'a responder that is down falls back to the CRL',
      behaviours: { '/ocsp/intermediate': 'down' },
      complete: true,
    },
    {
      name: 'responder and CRL server down',
      behaviours: intermediateServices('down'),
      reason:
        /^asking the OCSP responder http:\/\/127\.0\.0\.1:\d+\/ocsp\/intermediate failed: .*; then asking the server of the CRL at http:.*\/crl\/intermediate\.crl failed: /,
    },
    {
      name: 'answers slower than the limit',
      behaviours: intermediateServices('slow'),
      reason:
        /^the OCSP responder http:.*\/ocsp\/intermediate did not answer within 0\.5 seconds; then the server of the CRL at .* did not answer within 0\.5 seconds$/,
    },
    {
      name: 'garbage',
      behaviours: intermediateServices('garbage'),
      reason:
        /^the answer of the OCSP responder .* cannot be used: the OCSP response is not DER \(30 bytes\): .*; then the CRL at .* cannot be used: the CRL is not DER/,
    },
    {
      name: 'answers about another certificate',
      behaviours: intermediateServices('other-certificate'),
      reason:
        /cannot be used: the OCSP response does not answer for "Firmante Revocable" \(serial 2002\); then the CRL at .* cannot be used: the CRL is not issued by "Vellumark Revocation Test CA"/,
    },
    {
      name: 'a certificate that names neither a responder nor a CRL',
      signer: 'bare-signer',
      reason: /^the certificate names neither an OCSP responder nor a CRL that can be fetched$/,
    },
  ];
  for (const { name, behaviours = {}, signer = 'signer', complete, reason } of cases) {
    test(name, async () => {
      const input = await signed(signer);
      services.reset();
      for (const [path, behaviour] of Object.entries(behaviours)) services.behave(path, behaviour);
      const result = await addLongTermValidation(input, { fetchRevocation, latest: true, timeLimitMs: 500 });
      services.reset();
      if (complete) {
        assert.deepEqual(result.missing, []);
        assert.equal((await securityStore(result.pdf)).crls.length, 2);
        return;
      }
      assert.deepEqual(result.extended, []);
      assert.ok(same(result.pdf, input));
      assert.equal(result.missing.length, 1, JSON.stringify(result.missing));
      const [missing] = result.missing;
      assert.equal(missing.field, 'Firma1');
      assert.equal(missing.role, 'signer');
      assert.match(missing.certificate, /^Firmante/);
      assert.match(missing.reason, reason);
    });
  }

  for (const [name, behaviours] of [
    ['the responder says the signer is revoked', { '/ocsp/intermediate': 'revoked' }],
    ['the CRL lists the signer', { '/ocsp/intermediate': 'down', '/crl/intermediate.crl': 'revoked' }],
  ]) {
    test(`${name}: nothing is written`, async () => {
      const input = await signed();
      for (const [path, behaviour] of Object.entries(behaviours)) services.behave(path, behaviour);
      await assert.rejects(addLongTermValidation(input, { fetchRevocation, latest: true }), (error) => {
        assert.ok(error instanceof CertificateRevokedError);
        assert.equal(
          error.message,
          'the certificate of "Firmante Revocable" was revoked at 2024-01-01T00:00:00.000Z (keyCompromise)',
        );
        return true;
      });
      services.reset();
    });
  }
});

describe('a document time-stamp over the validation data', () => {
  let withData;
  let result;
  before(async () => {
    withData = (await addLongTermValidation(await signed(), { fetchRevocation, latest: true })).pdf;
    result = await addDocumentTimestamp(withData, { timestamp: tsa.transport });
  });

  test('covers the whole document in a further update, keeping the signature valid', async () => {
    assert.equal(result.field, 'Firma2');
    assert.ok(startsWith(result.pdf, withData));
    await qpdfCheck(result.pdf);
    const reports = await pdfsigReport(result.pdf, nss);
    assert.equal(reports[0].valid, true, reports[0].report);
    const [, timestamp] = signaturesIn(result.pdf);
    const [, , after, length] = timestamp.byteRange;
    assert.equal(after + length, result.pdf.length);
    const text = await verifyDocumentTimestamp(timestamp.cms, timestamp.signedContent, services.pki);
    assert.match(text, /Verification: OK/);
  });

  test('PDFBox reads the store and keys the signature in it as its own /Contents gives', async () => {
    const read = await pdfboxSecurityStore(result.pdf);
    assert.deepEqual(read.store, [5, 2, 1]);
    assert.deepEqual(
      read.signatures.map(({ subFilter }) => subFilter),
      ['ETSI.CAdES.detached', 'ETSI.RFC3161'],
    );
    assert.deepEqual(read.vri, [read.signatures[0].key]);
  });

  test("the engine's verifier reads the levels B-LT and B-LTA from what was written", async () => {
    const anchors = [await services.pki.der('root')];
    const [lt] = await verifySignatures(withData, { anchors });
    assert.equal(lt.level, 'B-LT');
    const [lta] = await verifySignatures(result.pdf, { anchors });
    assert.equal(lta.level, 'B-LTA');
    assert.equal(lta.verdict, 'valid');
  });

  test('gets validation data of its own when the document is extended again', async () => {
    const renewed = await addLongTermValidation(result.pdf, { fetchRevocation });
    assert.deepEqual(renewed.extended, ['Firma2']);
    const store = await securityStore(renewed.pdf);
    assert.equal(store.vri.size, 2);
    const [, { contents }] = contentsValues(result.pdf);
    assert.equal(store.vri.get(vriKeyOf(contents)).crl.length, 1);
  });

  test('a refused time-stamp is a TimestampError', async () => {
    const refusing = await startTsa({ shape: 'rejection' });
    try {
      await assert.rejects(addDocumentTimestamp(withData, { timestamp: refusing.transport }), {
        name: 'TimestampError',
        message: /^the time-stamp server refused the request: status 2 \(rejection\)/,
      });
    } finally {
      await refusing.close();
    }
  });
});
