import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import forge from 'node-forge';
import { buildCms, digestAroundHole, digestRanges } from './cms.js';
import { concatBytes } from '../bytes.js';
import { printDer, verifyCms, verifyTimestampToken } from '../testing/openssl.js';
import { certificateDer, chainDer } from '../../../testdata/pki.js';
import { softwareSigner } from '../testing/software-signer.js';
import { startTsa } from '../../../testdata/tsa-server.js';
import { TimestampError } from './timestamp.js';

const before_ = new TextEncoder().encode('%PDF-1.7 … /Contents <');
const after_ = new TextEncoder().encode('> /ByteRange … %%EOF\n');
const sha256 = (bytes) => new Uint8Array(createHash('sha256').update(bytes).digest());
const hexOf = (bytes) => Buffer.from(bytes).toString('hex');

// The CMS taken apart with node-forge, each part kept as its DER bytes.
function partsOf(cms) {
  const der = (node) => forge.util.binary.raw.decode(forge.asn1.toDer(node).getBytes());
  const contentInfo = forge.asn1.fromDer(forge.util.binary.raw.encode(cms), { decodeBitStrings: false });
  const signedData = contentInfo.value[1].value[0];
  const signerInfo = signedData.value[signedData.value.length - 1].value[0];
  return {
    contentType: der(contentInfo.value[0]),
    signedData: signedData.value.map(der),
    certificates: signedData.value[3].value.map(der),
    signerInfo: signerInfo.value.map(der),
    signature: forge.util.binary.raw.decode(signerInfo.value[5].value),
    token: signerInfo.value[6] && der(signerInfo.value[6].value[0].value[1].value[0]),
  };
}

function compareBytes(a, b) {
  return Buffer.compare(Buffer.from(a), Buffer.from(b));
}

test('digestRanges is the SHA-256 of the ranges joined in order', async () => {
  assert.deepEqual(await digestRanges(before_, after_), sha256(concatBytes(before_, after_)));
  assert.notDeepEqual(await digestRanges(after_, before_), await digestRanges(before_, after_));
});

test('digestAroundHole hashes the bytes outside the hole and leaves the array as it was', async () => {
  const bytes = Uint8Array.from({ length: 300 }, (_, index) => (index * 7 + 3) % 256);
  for (const [start, end] of [
    [0, 10],
    [100, 164],
    [299, 300],
    [0, 300],
    [150, 150],
  ]) {
    const original = bytes.slice();
    const digest = await digestAroundHole(bytes, start, end);
    assert.deepEqual(
      digest,
      sha256(concatBytes(original.subarray(0, start), original.subarray(end))),
      `hole ${start}-${end}`,
    );
    assert.deepEqual(bytes, original, `hole ${start}-${end}`);
  }
});

describe('a time-stamped signature', () => {
  let tsa;
  let signer;
  let cms;
  let digest;
  before(async () => {
    tsa = await startTsa();
    signer = softwareSigner();
    digest = await digestRanges(before_, after_);
    cms = await buildCms(signer, digest, tsa.transport);
  });
  after(() => tsa.close());

  test('verifies with openssl cms over the signed byte ranges', async () => {
    await verifyCms({ cms, content: concatBytes(before_, after_) });
  });

  test('carries a token over the signature value that openssl ts verifies', async () => {
    const { signature, token } = partsOf(cms);
    assert.equal(tsa.hits, 1);
    assert.match(await verifyTimestampToken({ token, data: signature }), /Verification: OK/);
    assert.match(
      await printDer(cms, 'cms'),
      /object: id-smime-aa-timeStampToken \(1\.2\.840\.113549\.1\.9\.16\.2\.14\)/,
    );
  });

  test('sends its signed attributes to the signer and places the same ones, tagged [0]', () => {
    const sent = signer.received[0];
    const placed = partsOf(cms).signerInfo[3];
    assert.equal(sent[0], 0x31);
    assert.equal(placed[0], 0xa0);
    assert.deepEqual(placed.subarray(1), sent.subarray(1));
  });

  test('does not change the bytes it was given', () => {
    assert.deepEqual(signer.certificates, chainDer('signer'));
    assert.deepEqual(digest, sha256(concatBytes(before_, after_)));
  });
});

test('the signed attributes are contentType, messageDigest and signingCertificateV2 naming the certificate', async () => {
  const signer = softwareSigner();
  const digest = sha256(before_);
  await buildCms(signer, digest);
  const set = forge.asn1.fromDer(forge.util.binary.raw.encode(signer.received[0]));
  const types = set.value.map((attribute) => forge.asn1.derToOid(attribute.value[0].value));
  assert.deepEqual(types, ['1.2.840.113549.1.9.3', '1.2.840.113549.1.9.4', '1.2.840.113549.1.9.16.2.47']);
  const value = (index) => set.value[index].value[1].value[0];
  assert.equal(forge.asn1.derToOid(value(0).value), '1.2.840.113549.1.7.1');
  assert.equal(hexOf(forge.util.binary.raw.decode(value(1).value)), hexOf(digest));
  const essCertIdV2 = value(2).value[0].value[0];
  assert.equal(essCertIdV2.value.length, 2, 'no hashAlgorithm: SHA-256 is the default');
  assert.equal(
    hexOf(forge.util.binary.raw.decode(essCertIdV2.value[0].value)),
    hexOf(sha256(certificateDer('signer'))),
  );
  const [generalNames, serial] = essCertIdV2.value[1].value;
  const der = (node) => Buffer.from(forge.asn1.toDer(node).getBytes(), 'binary');
  assert.equal(der(serial).toString('hex'), '0211009c1e57a30042107fee0123456789abcd');
  const directoryName = generalNames.value[0];
  assert.equal(directoryName.tagClass | directoryName.type, 0x84);
  const issuer = der(directoryName.value[0]);
  const tbs = forge.asn1.fromDer(Buffer.from(certificateDer('signer')).toString('binary')).value[0];
  assert.ok(
    issuer.equals(der(tbs.value[3])),
    'the issuer Name of the tbsCertificate (after version, serial and algorithm)',
  );
});

test('the golden signed attributes are what buildCms sends for the golden certificate and digest', async () => {
  const golden = (name) => new Uint8Array(readFileSync(new URL(`../../../testdata/golden/${name}`, import.meta.url)));
  const signer = softwareSigner({ certificates: [golden('signer.der')], key: 'signer' });
  const digest = Buffer.from(new TextDecoder().decode(golden('digest.hex')).trim(), 'hex');
  await buildCms(signer, digest);
  assert.deepEqual(signer.received[0], golden('signed-attributes.der'));
});

describe('the SignedData', () => {
  let chainOfThree;
  let chainOfOne;
  before(async () => {
    chainOfThree = await buildCms(softwareSigner(), sha256(before_));
    chainOfOne = await buildCms(
      softwareSigner({ certificates: [certificateDer('signer')], key: 'signer' }),
      sha256(before_),
    );
  });

  test('has the fixed fields of a detached signature with SHA-256 and RSA', () => {
    const { contentType, signedData, signerInfo } = partsOf(chainOfThree);
    assert.equal(hexOf(contentType), '06092a864886f70d010702');
    assert.equal(signedData.length, 5, 'version, digestAlgorithms, encapContentInfo, certificates, signerInfos');
    assert.equal(hexOf(signedData[0]), '020101');
    assert.equal(hexOf(signedData[1]), '310d300b0609608648016503040201');
    assert.equal(hexOf(signedData[2]), '300b06092a864886f70d010701');
    assert.equal(hexOf(signerInfo[0]), '020101');
    assert.equal(hexOf(signerInfo[2]), '300b0609608648016503040201');
    assert.equal(hexOf(signerInfo[4]), '300d06092a864886f70d0101010500');
  });

  test('without a time-stamp ends its SignerInfo with the signature', () => {
    const { signerInfo, signature } = partsOf(chainOfThree);
    assert.equal(signerInfo.length, 6);
    assert.equal(signerInfo[5][0], 0x04);
    assert.deepEqual(signerInfo[5].subarray(signerInfo[5].length - signature.length), signature);
  });

  test('holds every certificate of the chain in DER order, not chain order', () => {
    const { certificates } = partsOf(chainOfThree);
    const chain = chainDer('signer');
    assert.deepEqual(certificates, [...chain].sort(compareBytes));
    assert.notDeepEqual(certificates, chain, 'the fixture chain is not already in DER order');
    assert.deepEqual(partsOf(chainOfOne).certificates, [certificateDer('signer')]);
  });

  test('names the signer by the issuer and serial bytes of its certificate', () => {
    const [, sid] = partsOf(chainOfThree).signerInfo;
    // The signer's serial has its top bit set: its INTEGER keeps the leading zero byte.
    const serial = Buffer.from('0211009c1e57a30042107fee0123456789abcd', 'hex');
    const content = Buffer.from(sid.subarray(2));
    assert.equal(sid[1], content.length);
    assert.ok(content.subarray(content.length - serial.length).equals(serial));
    const issuer = content.subarray(0, content.length - serial.length);
    assert.equal(issuer[0], 0x30);
    const certificate = Buffer.from(certificateDer('signer'));
    assert.ok(certificate.includes(serial) && certificate.includes(issuer));
  });
});

test('a version-1 certificate signs, its serial taken from the first tbsCertificate element', async () => {
  const certificate = certificateDer('version-1');
  const cms = await buildCms(softwareSigner({ identity: 'version-1' }), sha256(concatBytes(before_, after_)));
  await verifyCms({ cms, content: concatBytes(before_, after_) });
  // Certificate and tbsCertificate headers take 4 bytes each; the serial INTEGER follows at once.
  assert.equal(certificate[8], 0x02);
  const serial = certificate.subarray(8, 10 + certificate[9]);
  const [, sid] = partsOf(cms).signerInfo;
  assert.equal(hexOf(sid.subarray(sid.length - serial.length)), hexOf(serial));
});

describe('buildCms fails', () => {
  test('when the signer signs with another key, before any time-stamp is asked for', async () => {
    let transportCalls = 0;
    await assert.rejects(
      buildCms(softwareSigner({ key: 'other' }), sha256(before_), async () => {
        transportCalls++;
        return new Uint8Array();
      }),
      { message: 'the signer returned a signature that does not verify against the signing certificate' },
    );
    assert.equal(transportCalls, 0);
  });

  test("with the signer's own error when it refuses", async () => {
    const refusal = new Error('the certificate is no longer in the Windows certificate store');
    const signer = { certificates: chainDer('signer'), sign: async () => Promise.reject(refusal) };
    await assert.rejects(buildCms(signer, sha256(before_)), (error) => error === refusal);
  });

  test('with a TimestampError when the time-stamp fails', async () => {
    const tsa = await startTsa({ shape: 'rejection' });
    try {
      await assert.rejects(buildCms(softwareSigner(), sha256(before_), tsa.transport), (error) => {
        assert.ok(error instanceof TimestampError);
        assert.match(error.message, /^the time-stamp server refused the request: status 2 \(rejection\)/);
        return true;
      });
    } finally {
      await tsa.close();
    }
  });

  test('when a certificate of the chain is not DER, naming it', async () => {
    const [signing, intermediate, root] = chainDer('signer');
    const signer = softwareSigner({
      certificates: [signing, concatBytes(intermediate, Uint8Array.of(0)), root],
      key: 'signer',
    });
    await assert.rejects(buildCms(signer, sha256(before_)), {
      message: 'signer certificate 2 is not DER: unparsed DER bytes remain after ASN.1 parsing',
    });
    assert.equal(signer.received.length, 0);
  });
});
