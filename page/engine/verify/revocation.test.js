import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { fetchOverHttp, startRevocationServices } from '../../../testdata/revocation-server.js';
import { startTsa } from '../../../testdata/tsa-server.js';
import { addDocumentTimestamp, addLongTermValidation } from '../ltv/index.js';
import { preparePdf } from '../pdf/pdf-document.js';
import { buildOcspRequest } from '../revocation/index.js';
import { signPdf } from '../sign-pdf.js';
import { revocationSigner } from '../testing/long-term-fixtures.js';
import { textPdf } from '../testing/pdf-fixtures.js';
import { readDer } from '../cms/der-reader.js';
import { readX509 } from '../cms/x509.js';
import { checkRevocation } from './revocation.js';
import { verifySignatures } from './verify-signatures.js';

// The revocation check against real OCSP responses and CRLs from local openssl services, and the
// long-term levels it opens, read from documents that long-term validation extended.

let services;
let tsa;
before(async () => {
  services = await startRevocationServices();
  // The authority of the revocation test PKI, whose chain has revocation data to be had too.
  tsa = await startTsa({ certificate: await der('tsa'), privateKeyPem: await services.pki.privateKeyPem('tsa') });
});
after(async () => {
  await services?.close();
  await tsa?.close();
});

const der = (name) => services.pki.der(name);
const chainOf = async (name) => (await services.pki.chain(name)).map(readX509);
const ocspFor = async (name) =>
  fetchOverHttp({
    kind: 'ocsp',
    url: `${services.url}/ocsp/intermediate`,
    request: await buildOcspRequest(await der(name), await der('intermediate')),
  });
const crlOf = (authority) => fetchOverHttp({ kind: 'crl', url: `${services.url}/crl/${authority}.crl` });
// The BasicOCSPResponse inside a response, as CAdES revocation values keep it.
const basicOf = (response) => readDer(response).child(1).child(0).child(1).content;

describe('the revocation check of a chain', () => {
  const now = () => new Date();
  const cases = [
    ['no data at all', 'signer', async () => ({}), now, 'notChecked:noRevocationData', false],
    [
      "the signer's OCSP response and the intermediate's CRL",
      'signer',
      async () => ({ ocspResponses: [await ocspFor('signer')], crls: [await crlOf('root')] }),
      now,
      'good:notRevoked',
      true,
    ],
    [
      "the signer's OCSP response alone",
      'signer',
      async () => ({ ocspResponses: [await ocspFor('signer')] }),
      now,
      'good:notRevoked',
      false,
    ],
    [
      "the signer's issuer's CRL",
      'signer',
      async () => ({ crls: [await crlOf('intermediate'), await crlOf('root')] }),
      now,
      'good:notRevoked',
      true,
    ],
    [
      'an OCSP response kept as CAdES revocation values',
      'signer',
      async () => ({ basicOcspResponses: [basicOf(await ocspFor('signer'))], crls: [await crlOf('root')] }),
      now,
      'good:notRevoked',
      true,
    ],
    [
      'a response saying the certificate was revoked before the signing time',
      'revoked',
      async () => ({ ocspResponses: [await ocspFor('revoked')] }),
      now,
      'bad:revoked',
      true,
    ],
    [
      'a response saying the certificate was revoked after the signing time',
      'revoked',
      async () => ({ ocspResponses: [await ocspFor('revoked')] }),
      () => new Date('2023-06-01T00:00:00Z'),
      'warning:revokedLater',
      true,
    ],
    [
      'data about another certificate only',
      'signer',
      async () => ({ ocspResponses: [await ocspFor('crl-signer')] }),
      now,
      'warning:revocationNotCovering',
      false,
    ],
  ];
  for (const [name, holder, data, time, expected, covered] of cases) {
    test(name, async () => {
      const given = { ocspResponses: [], basicOcspResponses: [], crls: [], ...(await data()) };
      const result = await checkRevocation({ chain: await chainOf(holder), time: time(), ...given });
      assert.equal(`${result.outcome.status}:${result.outcome.code}`, expected, JSON.stringify(result.outcome));
      assert.equal(result.covered, covered);
    });
  }
});

describe('long-term levels read from extended documents', () => {
  test('B-LT once the validation data is in, B-LTA under a document time-stamp', async () => {
    const input = await preparePdf(await textPdf(2));
    const { pdf } = await signPdf(input, await revocationSigner(services.pki, 'signer'), { timestamp: tsa.transport });
    const anchors = [await der('root')];
    const extended = (await addLongTermValidation(pdf, { fetchRevocation: fetchOverHttp, latest: true })).pdf;
    const [longTerm] = await verifySignatures(extended, { anchors });
    assert.deepEqual(
      [longTerm.level, longTerm.verdict, longTerm.checks.find(({ id }) => id === 'revocation').code],
      ['B-LT', 'valid', 'notRevoked'],
    );
    const archived = (await addDocumentTimestamp(extended, { timestamp: tsa.transport })).pdf;
    const [signature, timestamp] = await verifySignatures(archived, { anchors });
    assert.deepEqual([signature.level, signature.verdict], ['B-LTA', 'valid']);
    assert.deepEqual([timestamp.kind, timestamp.verdict], ['documentTimestamp', 'valid']);
  });
});
