import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { concatBytes } from '../bytes.js';
import { contextTag, objectIdentifier, octetString, sequence, tlv } from '../cms/der-writer.js';
import { integer } from '../testing/der-writer.js';
import { printDer, verifyTimestampToken } from '../testing/openssl.js';
import { startTsa } from '../../../testdata/tsa-server.js';
import { TimestampError, buildTimestampRequest, checkTimestampResponse, requestTimestamp } from './timestamp.js';

const data = new TextEncoder().encode('the signature value to be time-stamped');
const dataHash = createHash('sha256').update(data).digest('hex');

// The request layout is fixed (67 bytes), the nonce's 8 content octetString sit at offset 56.
const nonceOf = (request) => Buffer.from(request.subarray(56, 64)).toString('hex');

async function withTsa(shape, run) {
  const tsa = await startTsa({ shape });
  try {
    return await run(tsa);
  } finally {
    await tsa.close();
  }
}

describe('a granted time-stamp', () => {
  let tsa;
  before(async () => {
    tsa = await startTsa();
  });
  after(() => tsa.close());

  test('yields the token the authority sent, which openssl verifies over the data', async () => {
    const replies = [];
    const token = await requestTimestamp(data, async (request) => {
      const reply = await tsa.transport(request);
      replies.push(reply);
      return reply;
    });
    assert.equal(tsa.hits, 1);
    const reply = Buffer.from(replies[0]);
    assert.ok(reply.subarray(reply.length - token.length).equals(token), 'the token is the reply after its status');
    assert.match(await verifyTimestampToken({ token, data }), /Verification: OK/);
  });

  test('was asked for with a 67-byte SHA-256 request carrying a nonce and certReq', async () => {
    const requestsBefore = tsa.requests.length;
    await requestTimestamp(data, tsa.transport);
    const request = tsa.requests[requestsBefore];
    assert.equal(request.length, 67);
    const text = await printDer(request, 'ts-query');
    assert.match(text, /Hash Algorithm: sha256/);
    assert.match(text, /Policy OID: unspecified/);
    assert.match(text, /Certificate required: yes/);
    assert.match(text, new RegExp(`Nonce: 0x${nonceOf(request).toUpperCase()}`));
    assert.equal(
      Buffer.from(buildTimestampRequest(createHash('sha256').update(data).digest(), request.subarray(56, 64))).compare(
        request,
      ),
      0,
    );
  });

  test('with status 1 (grantedWithMods) is accepted like status 0', async () => {
    await withTsa('grantedWithMods', async (modified) => {
      const token = await requestTimestamp(data, modified.transport);
      assert.match(await verifyTimestampToken({ token, data }), /Verification: OK/);
    });
  });
});

test('the nonce is 8 random bytes whose first byte is 01xxxxxx', async () => {
  const nonces = [];
  for (let i = 0; i < 300; i++) {
    await assert.rejects(
      requestTimestamp(data, (request) => {
        nonces.push(request.subarray(56, 64));
        assert.deepEqual([...request.subarray(54, 56)], [0x02, 0x08]);
        throw new Error('not sent');
      }),
      TimestampError,
    );
  }
  assert.ok(nonces.every((nonce) => nonce[0] >= 0x40 && nonce[0] <= 0x7f));
  assert.ok(new Set(nonces.map((n) => Buffer.from(n).toString('hex'))).size === nonces.length, 'nonces repeat');
  // All six free bits of the first byte do vary.
  assert.equal(
    nonces.reduce((bits, nonce) => bits | nonce[0], 0),
    0x7f,
  );
});

describe('a faulty reply is a TimestampError naming the fault', () => {
  const cases = [
    ['rejection', () => 'the time-stamp server refused the request: status 2 (rejection): bad request; policy'],
    ['unknownStatus', () => 'the time-stamp server refused the request: status 7 (unknown)'],
    ['grantedWithoutToken', () => 'the time-stamp server granted the request (status 0) but sent no token'],
    [
      'strayByte',
      () => /^the time-stamp server's reply is not DER \(\d+ bytes\): unparsed DER bytes remain after ASN\.1 parsing$/,
    ],
    ['sha1Imprint', () => 'the time-stamp token hashes with 1.3.14.3.2.26, not the SHA-256 that was asked for'],
    [
      'wrongImprint',
      () =>
        `the time-stamp token covers ${(parseInt(dataHash.slice(0, 2), 16) ^ 0xff).toString(16).padStart(2, '0')}${dataHash.slice(2)}, not the signature's SHA-256 ${dataHash}`,
    ],
    ['missingNonce', (nonce) => `the time-stamp token's nonce is missing, not the request's ${nonce}`],
    ['paddedNonce', (nonce) => `the time-stamp token's nonce is 00${nonce}, not the request's ${nonce}`],
    ['notSignedData', () => 'the time-stamp token is 1.2.840.113549.1.7.1, not CMS SignedData'],
    ['notTstInfo', () => 'the time-stamp token holds 1.2.840.113549.1.7.1, not a TSTInfo'],
    ['constructedTstInfo', () => "the time-stamp token's TSTInfo is not in a primitive OCTET STRING"],
  ];
  for (const [shape, expected] of cases) {
    test(shape, () =>
      withTsa(shape, async (tsa) => {
        const failure = await requestTimestamp(data, tsa.transport).catch((error) => error);
        assert.ok(failure instanceof TimestampError, `${failure}`);
        assert.equal(failure.name, 'TimestampError');
        const message = expected(nonceOf(tsa.requests[0]));
        if (typeof message === 'string') assert.equal(failure.message, message);
        else assert.match(failure.message, message);
        assert.equal(failure.cause.message, failure.message);
      }),
    );
  }
});

describe('a transport that fails or answers wrongly is a TimestampError', () => {
  test('its error message is kept unchanged and becomes the cause', async () => {
    const refused = new Error('the time-stamp authority cannot be reached: connection refused');
    const failure = await requestTimestamp(data, async () => {
      throw refused;
    }).catch((error) => error);
    assert.ok(failure instanceof TimestampError);
    assert.equal(failure.message, refused.message);
    assert.equal(failure.cause, refused);
  });

  test('a thrown text becomes the message', async () => {
    const failure = await requestTimestamp(data, () => Promise.reject('relay failed')).catch((error) => error);
    assert.ok(failure instanceof TimestampError);
    assert.equal(failure.message, 'relay failed');
  });

  const results = [
    [new ArrayBuffer(4), '[object ArrayBuffer]'],
    [[48, 0], '[object Array]'],
    [undefined, '[object Undefined]'],
    ['0\x00', '[object String]'],
  ];
  for (const [result, kind] of results) {
    test(`a result of ${kind} is refused`, async () => {
      const failure = await requestTimestamp(data, async () => result).catch((error) => error);
      assert.ok(failure instanceof TimestampError);
      assert.equal(failure.message, `the time-stamp transport returned ${kind}, not a Uint8Array`);
    });
  }
});

describe('checkTimestampResponse refuses a reply missing a part', () => {
  const digest = new Uint8Array(32).fill(7);
  const nonce = Uint8Array.of(0x41, 1, 2, 3, 4, 5, 6, 7);
  const granted = sequence(integer(0));
  const token = (signedData) => sequence(objectIdentifier('1.2.840.113549.1.7.2'), contextTag(0, signedData));
  const signedData = (tstInfoBytes) =>
    sequence(
      integer(3),
      tlv(0x31),
      sequence(objectIdentifier('1.2.840.113549.1.9.16.1.4'), contextTag(0, octetString(tstInfoBytes))),
      tlv(0x31),
    );
  const cases = [
    ['TimeStampResp', tlv(0x31, granted)],
    ['PKIStatusInfo', sequence()],
    ['PKIStatusInfo', sequence(sequence(octetString(Uint8Array.of(0))))],
    ['TimeStampToken', sequence(granted, octetString(Uint8Array.of(1)))],
    ['TimeStampToken', sequence(granted, sequence(integer(3)))],
    ['SignedData', sequence(granted, sequence(objectIdentifier('1.2.840.113549.1.7.2')))],
    ['SignedData', sequence(granted, token(tlv(0x31)))],
    ['EncapsulatedContentInfo', sequence(granted, token(sequence(integer(3), tlv(0x31))))],
    ['TSTInfo', sequence(granted, token(signedData(tlv(0x31))))],
    ['TSTInfo', sequence(granted, token(signedData(Uint8Array.of(0x30, 0x05, 0x02))))],
    [
      'MessageImprint',
      sequence(granted, token(signedData(sequence(integer(1), objectIdentifier('2.999.1'), octetString(digest))))),
    ],
  ];
  for (const [part, reply] of cases) {
    test(`${part} in ${Buffer.from(reply).toString('hex').slice(0, 40)}…`, () => {
      assert.throws(() => checkTimestampResponse(reply, digest, nonce), {
        message: new RegExp(`^the time-stamp server's reply has no ${part} SEQUENCE where one belongs`),
      });
    });
  }

  test('a reply that is not DER at all names its length', () => {
    assert.throws(
      () => checkTimestampResponse(concatBytes(Uint8Array.of(0x30, 0x10), digest.subarray(0, 3)), digest, nonce),
      {
        message: /^the time-stamp server's reply is not DER \(5 bytes\): too few bytes to read ASN\.1 value$/,
      },
    );
  });
});
