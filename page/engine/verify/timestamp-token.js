// RFC 3161 time-stamp tokens, as a signature's time-stamp over its signature value or as a
// document time-stamp over the signed bytes: what they say, and whether they hold.

import { digest, digestNames, refusedDigestNames } from '../cms/algorithms.js';
import { hex } from '../bytes.js';
import { purposes } from '../cms/x509.js';
import { chainOutcome } from './chain.js';
import { checkSignerInfo } from './signer-info.js';
import { readSignedData, readTstInfo } from '../cms/signed-data.js';

// → { signedData, digestName (or undefined with `refusedDigest`), hashedMessage, time }
export function readTimestampToken(der, options) {
  const signedData = readSignedData(der, options);
  const { algorithm, hashedMessage, time } = readTstInfo(signedData);
  return {
    signedData,
    digestName: digestNames[algorithm],
    refusedDigest: refusedDigestNames[algorithm] ?? algorithm,
    hashedMessage,
    time,
  };
}

// The imprint check: the token's hash over the data it claims to time-stamp.
export async function imprintOutcome(token, dataParts) {
  if (!token.digestName) {
    return {
      status: 'notChecked',
      code: 'digestNotSupported',
      params: { reason: `the digest algorithm ${token.refusedDigest} is not supported` },
    };
  }
  const actual = hex(await digest(token.digestName, ...dataParts));
  const expected = hex(token.hashedMessage);
  return actual === expected
    ? { status: 'good', code: 'digestMatches', params: { algorithm: token.digestName } }
    : {
        status: 'bad',
        code: 'digestMismatch',
        params: { algorithm: token.digestName, actual: expected, expected: actual },
      };
}

const iso = (time) => time.toISOString();

// A signature time-stamp: one outcome for the 'timestamp' check, and the time it proves when it
// holds (`time` null otherwise).
export async function checkSignatureTimestamp(der, signatureValue, pool, chains) {
  let token;
  try {
    token = readTimestampToken(der);
  } catch (error) {
    return { outcome: { status: 'bad', code: 'timestampUnreadable', params: { reason: error.message } }, time: null };
  }
  const imprint = await imprintOutcome(token, [signatureValue]);
  if (imprint.status === 'notChecked') {
    return {
      outcome: { status: 'bad', code: 'timestampUnreadable', params: { reason: imprint.params.reason } },
      time: null,
    };
  }
  if (imprint.status === 'bad') {
    const { actual, expected } = imprint.params;
    return { outcome: { status: 'bad', code: 'timestampImprintMismatch', params: { actual, expected } }, time: null };
  }
  const {
    certificate,
    digest: digestOutcome,
    signature,
  } = await checkSignerInfo(token.signedData, [token.signedData.eContent], pool);
  const authority = certificate?.name ?? '';
  const failed = (code, params = {}) => ({ outcome: { status: 'bad', code, params }, time: null, authority });
  if (!certificate) return failed('timestampSignerMissing');
  if (digestOutcome.status !== 'good') return failed('timestampDigestMismatch');
  if (signature.status === 'notChecked') return failed('timestampUnreadable', { reason: signature.params.reason });
  if (signature.status !== 'good') return failed('timestampSignatureBad', { authority });

  const result = { time: token.time, authority, certificate };
  if (!certificate.extendedKeyUsage?.includes(purposes.timeStamping)) {
    return { ...result, outcome: { status: 'warning', code: 'timestampNotForTimeStamping', params: { authority } } };
  }
  const chain = chainOutcome(await chains.build(certificate), token.time);
  if (chain.code === 'untrustedRoot') {
    return {
      ...result,
      outcome: { status: 'warning', code: 'timestampUntrusted', params: { authority, root: chain.params.root } },
    };
  }
  if (chain.status !== 'good') {
    return { ...result, outcome: { status: 'warning', code: 'timestampChainIncomplete', params: { authority } } };
  }
  return {
    ...result,
    outcome: { status: 'good', code: 'timestampValid', params: { authority, time: iso(token.time) } },
  };
}
