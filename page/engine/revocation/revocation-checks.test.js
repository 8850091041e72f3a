import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { fetchOverHttp, startRevocationServices } from '../../../testdata/revocation-server.js';
import { gatherRevocationData } from './gather.js';
import { buildOcspRequest, checkCrl, checkOcspResponse } from './index.js';

const run = promisify(execFile);
const hour = 60 * 60 * 1000;

let services;
let der;
before(async () => {
  services = await startRevocationServices();
  der = services.pki.der;
});
after(() => services?.close());

async function ocspFor(name, issuer, { behaviour = 'normal', nonce } = {}) {
  services.behave(`/ocsp/${issuer}`, behaviour);
  const request = await buildOcspRequest(await der(name), await der(issuer), { nonce });
  return fetchOverHttp({ kind: 'ocsp', url: `${services.url}/ocsp/${issuer}`, request });
}

async function crlOf(file) {
  return new Uint8Array(await readFile(services.pki.path(file)));
}

describe('OCSP responses', () => {
  test('a responder delegated by the issuer and the issuer itself both answer good, with their times', async () => {
    const nonce = globalThis.crypto.getRandomValues(new Uint8Array(16));
    const before = new Date(Date.now() - 2000);
    const delegated = await checkOcspResponse(await ocspFor('signer', 'intermediate', { nonce }), {
      certificate: await der('signer'),
      issuer: await der('intermediate'),
      at: before,
      nonce,
    });
    assert.equal(delegated.status, 'good');
    assert.equal(delegated.delegated, true);
    assert.deepEqual(delegated.responder, await der('responder'));
    assert.equal(delegated.fresh, true);
    assert.ok(delegated.nextUpdate - delegated.thisUpdate >= 23 * hour);

    const direct = await checkOcspResponse(await ocspFor('intermediate', 'root'), {
      certificate: await der('intermediate'),
      issuer: await der('root'),
    });
    assert.equal(direct.status, 'good');
    assert.equal(direct.delegated, false);
    assert.equal(direct.responder, null);
  });

  test('a revoked certificate is reported with its time and reason', async () => {
    for (const [name, behaviour] of [
      ['revoked', 'normal'],
      ['signer', 'revoked'],
    ]) {
      const result = await checkOcspResponse(await ocspFor(name, 'intermediate', { behaviour }), {
        certificate: await der(name),
        issuer: await der('intermediate'),
      });
      assert.equal(result.status, 'revoked', name);
      assert.equal(result.revocationTime.toISOString(), '2024-01-01T00:00:00.000Z');
      assert.equal(result.revocationReason, 'keyCompromise');
    }
  });

  test('a response issued before the time asked about is not fresh', async () => {
    const result = await checkOcspResponse(await ocspFor('signer', 'intermediate'), {
      certificate: await der('signer'),
      issuer: await der('intermediate'),
      at: new Date(Date.now() + hour),
    });
    assert.equal(result.fresh, false);
  });

  const refusals = [
    {
      name: 'an answer about another certificate',
      response: () => ocspFor('signer', 'intermediate', { behaviour: 'other-certificate' }),
      message: /^the OCSP response does not answer for "Firmante Revocable" \(serial 2002\)$/,
    },
    {
      name: 'bytes that are not DER',
      response: () => ocspFor('signer', 'intermediate', { behaviour: 'garbage' }),
      message: /^the OCSP response is not DER \(30 bytes\): /,
    },
    {
      name: 'a response checked against an authority that did not issue its responder',
      response: () => ocspFor('signer', 'intermediate'),
      issuer: 'root',
      message:
        /^the OCSP response is signed by "Vellumark Revocation Test OCSP Responder", which "Vellumark Revocation Test Root" did not issue$/,
    },
    {
      name: 'a nonce other than the one sent',
      response: () => ocspFor('signer', 'intermediate', { nonce: Uint8Array.of(1, 2, 3, 4, 5, 6, 7, 8) }),
      nonce: Uint8Array.of(8, 7, 6, 5, 4, 3, 2, 1),
      message: /^the OCSP response's nonce is 0102030405060708, not the request's 0807060504030201$/,
    },
    {
      name: 'a responder the issuer certified without the OCSP-signing purpose',
      response: () => respondAs('crl-signer'),
      message: /^the OCSP response is signed by "Firmante Con CRL", which is not authorised for OCSP signing$/,
    },
    {
      name: 'a refusal by the responder',
      response: async () => Uint8Array.of(0x30, 0x03, 0x0a, 0x01, 0x06),
      message: /^the OCSP responder refused the request: status 6 \(unauthorized\)$/,
    },
  ];
  for (const { name, response, issuer = 'intermediate', nonce, message } of refusals) {
    test(`refuses ${name}`, async () => {
      const bytes = await response();
      await assert.rejects(
        checkOcspResponse(bytes, { certificate: await der('signer'), issuer: await der(issuer), nonce }),
        { message },
      );
    });
  }
});

// A response for the signer signed by another certificate of the intermediate, made by openssl.
async function respondAs(signerName) {
  const work = await mkdtemp(join(tmpdir(), 'vellumark-ocsp-test-'));
  try {
    const request = join(work, 'request.der');
    const response = join(work, 'response.der');
    await writeFile(request, await buildOcspRequest(await der('signer'), await der('intermediate')));
    const path = services.pki.path;
    await run('openssl', [
      'ocsp',
      ...['-index', path('intermediate-index.txt'), '-CA', path('intermediate.pem')],
      ...['-rsigner', path(`${signerName}.pem`), '-rkey', path('leaf.key')],
      ...['-reqin', request, '-respout', response],
    ]);
    return new Uint8Array(await readFile(response));
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}

describe('CRLs', () => {
  test('a CRL signed with ECDSA and one signed with RSA tell listed from unlisted certificates', async () => {
    const cases = [
      { certificate: 'signer', issuer: 'intermediate', crl: 'intermediate.crl', status: 'good' },
      { certificate: 'revoked', issuer: 'intermediate', crl: 'intermediate.crl', status: 'revoked' },
      { certificate: 'signer', issuer: 'intermediate', crl: 'intermediate-signer-revoked.crl', status: 'revoked' },
      { certificate: 'intermediate', issuer: 'root', crl: 'root.crl', status: 'good' },
      { certificate: 'tsa', issuer: 'root', crl: 'root.crl', status: 'good' },
    ];
    for (const { certificate, issuer, crl, status } of cases) {
      const result = await checkCrl(await crlOf(crl), {
        certificate: await der(certificate),
        issuer: await der(issuer),
        at: new Date(Date.now() - hour),
      });
      assert.equal(result.status, status, `${certificate} in ${crl}`);
      assert.equal(result.fresh, true);
      assert.ok(result.nextUpdate - result.thisUpdate === 7 * 24 * hour);
      if (status === 'revoked') assert.equal(result.revocationReason, 'keyCompromise');
      else assert.equal(result.revocationTime, null);
    }
  });

  test('a CRL issued before the time asked about is not fresh', async () => {
    const result = await checkCrl(await crlOf('intermediate.crl'), {
      certificate: await der('signer'),
      issuer: await der('intermediate'),
      at: new Date(Date.now() + hour),
    });
    assert.equal(result.fresh, false);
  });

  const refusals = [
    {
      name: "another authority's CRL",
      crl: () => crlOf('root.crl'),
      message: /^the CRL is not issued by "Vellumark Revocation Test CA", which issued "Firmante Revocable"$/,
    },
    {
      name: 'a CRL whose signed part was changed',
      crl: async () => {
        const bytes = await crlOf('intermediate.crl');
        const thisUpdate = bytes.findIndex((byte, at) => byte === 0x17 && bytes[at + 1] === 0x0d);
        bytes[thisUpdate + 2 + 11] ^= 1; // a digit of the seconds

        return bytes;
      },
      message: /^the CRL's signature does not verify with the key of "Vellumark Revocation Test CA"$/,
    },
    {
      name: 'bytes that are not DER',
      crl: async () => new TextEncoder().encode('<html>not found</html>'),
      message: /^the CRL is not DER or not a CertificateList \(22 bytes\): /,
    },
  ];
  for (const { name, crl, message } of refusals) {
    test(`refuses ${name}`, async () => {
      await assert.rejects(
        checkCrl(await crl(), { certificate: await der('signer'), issuer: await der('intermediate') }),
        { message },
      );
    });
  }
});

describe("gathering a chain's data", () => {
  const gather = async ({ certificates, at }) =>
    gatherRevocationData({
      subjects: [{ role: 'signer', certificate: await der('signer') }],
      certificates,
      at,
      fetchRevocation: (query) => fetchOverHttp(query),
    });

  test("refuses data issued before the signature's time, saying when fresher data is due", async () => {
    const result = await gather({ certificates: await services.pki.chain('signer'), at: new Date(Date.now() + hour) });
    assert.deepEqual(result.ocsps, []);
    assert.deepEqual(
      result.missing.map(({ certificate }) => certificate),
      ['Firmante Revocable', 'Vellumark Revocation Test CA'],
    );
    assert.match(
      result.missing[0].reason,
      /^the answer of the OCSP responder .* is too old: it was issued at .*Z, before the signature's time .*Z \(the next is due by .*Z\); then the CRL at .* is too old: /,
    );
  });

  test('names the certificate whose issuer the signature leaves out', async () => {
    const result = await gather({ certificates: [await der('signer')], at: new Date() });
    assert.deepEqual(result.missing, [
      {
        certificate: 'Firmante Revocable',
        role: 'signer',
        reason: 'the certificate of "Vellumark Revocation Test CA", which issued it, is not in the signature',
      },
    ]);
  });
});
