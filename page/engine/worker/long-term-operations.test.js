import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { fetchOverHttp, startRevocationServices } from '../../../testdata/revocation-server.js';
import { startTsa } from '../../../testdata/tsa-server.js';
import { CertificateRevokedError } from '../ltv/index.js';
import { preparePdf } from '../pdf/pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import { revocationSigner, securityStore } from '../testing/long-term-fixtures.js';
import { textPdf } from '../testing/pdf-fixtures.js';
import { createEngineClient } from './engine-client.js';
import { engineInThisThread } from '../testing/engine-in-this-thread.js';

// Long-term validation behind the worker's message port: the revocation fetch and the
// time-stamp run on the page's side, and a revoked signer arrives as the error that stops saving.

describe('long-term validation behind a message port', () => {
  let channel;
  let engine;
  let services;
  let tsa;
  let signed;
  before(async () => {
    channel = engineInThisThread();
    engine = createEngineClient(channel.startEngine);
    services = await startRevocationServices();
    const { pki } = services;
    tsa = await startTsa({ certificate: await pki.der('tsa'), privateKeyPem: await pki.privateKeyPem('tsa') });
    const signer = await revocationSigner(pki, 'signer');
    signed = (await signPdf(await preparePdf(await textPdf(1)), signer, { timestamp: tsa.transport })).pdf;
  });
  after(async () => {
    channel.close();
    await services?.close();
    await tsa?.close();
  });

  test('adds the data and then a document time-stamp, fetching and time-stamping on the page side', async () => {
    const queries = [];
    const fetchRevocation = (query) => {
      queries.push(query.kind);
      return fetchOverHttp(query);
    };
    const hits = tsa.hits;
    const lt = await engine.addLongTermValidation(signed, { fetchRevocation, latest: true });
    assert.deepEqual(lt.extended, ['Firma1']);
    assert.deepEqual(queries.sort(), ['crl', 'ocsp', 'ocsp']);
    assert.equal((await securityStore(lt.pdf)).ocsps.length, 2);
    const lta = await engine.addDocumentTimestamp(lt.pdf, { timestamp: tsa.transport });
    assert.equal(lta.field, 'Firma2');
    assert.equal(tsa.hits, hits + 1);
  });

  test('rejects with a CertificateRevokedError when the signer is revoked', async () => {
    services.behave('/ocsp/intermediate', 'revoked');
    try {
      await assert.rejects(
        engine.addLongTermValidation(signed, { fetchRevocation: fetchOverHttp, latest: true }),
        (failure) =>
          failure instanceof CertificateRevokedError && /"Firmante Revocable" was revoked/.test(failure.message),
      );
    } finally {
      services.reset();
    }
  });
});
