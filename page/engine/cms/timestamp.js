// Obtains an RFC 3161 time-stamp token over some data through a transport (request bytes →
// response bytes) and checks the reply before the token is used. Every failure reaches the caller
// as a TimestampError, so that signing can be offered again without a time-stamp.

import '#web-crypto';
import {
  Type,
  contentBytes,
  decodeDer,
  encodeDer,
  isContextTag,
  isSequence,
  isUniversal,
  oidText,
  sha256,
} from './der.js';
import { booleanTrue, integerOfBytes, objectIdentifier, octetString, sequence, smallInteger } from './der-writer.js';
import { equalBytes, hex } from '../bytes.js';
import { oids } from './oids.js';

const statusNames = [
  'granted',
  'grantedWithMods',
  'rejection',
  'waiting',
  'revocationWarning',
  'revocationNotification',
];

export class TimestampError extends Error {
  constructor(failure) {
    super(failure instanceof Error ? failure.message : String(failure), { cause: failure });
    this.name = 'TimestampError';
  }
}

// Eight random bytes shaped 01xxxxxx in the first one: a positive INTEGER whose minimal encoding is
// exactly these bytes, so the reply's nonce can be compared byte for byte.
function randomNonce() {
  const nonce = globalThis.crypto.getRandomValues(new Uint8Array(8));
  nonce[0] = (nonce[0] & 0x3f) | 0x40;
  return nonce;
}

export function buildTimestampRequest(digest, nonce) {
  return sequence(
    smallInteger(1),
    sequence(sequence(objectIdentifier(oids.sha256)), octetString(digest)),
    integerOfBytes(nonce),
    booleanTrue(),
  );
}

function missing(part) {
  return new Error(`the time-stamp server's reply has no ${part} SEQUENCE where one belongs`);
}

// The PKIStatus as a decimal text; an INTEGER of any size is shown as sent.
function integerText(node) {
  const bytes = contentBytes(node);
  let value = bytes.length && bytes[0] & 0x80 ? -1n : 0n;
  for (const byte of bytes) value = (value << 8n) | BigInt(byte);
  return value.toString();
}

function refusal(status, statusInfo) {
  const name = statusNames[Number(status)] ?? 'unknown';
  let message = `the time-stamp server refused the request: status ${status} (${name})`;
  const statusString = statusInfo.value[1];
  if (isSequence(statusString) && statusString.value.length > 0) {
    const decoder = new TextDecoder();
    const texts = statusString.value.map((text) =>
      typeof text.value === 'string' ? decoder.decode(contentBytes(text)) : '',
    );
    message += `: ${texts.join('; ')}`;
  }
  return new Error(message);
}

export function checkTimestampResponse(response, digest, nonce) {
  let reply;
  try {
    reply = decodeDer(response);
  } catch (error) {
    throw new Error(`the time-stamp server's reply is not DER (${response.length} bytes): ${error.message}`);
  }
  if (!isSequence(reply)) throw missing('TimeStampResp');

  const [statusInfo, token] = reply.value;
  if (!isSequence(statusInfo) || !isUniversal(statusInfo.value[0], Type.INTEGER)) throw missing('PKIStatusInfo');
  const status = integerText(statusInfo.value[0]);
  if (status !== '0' && status !== '1') throw refusal(status, statusInfo);
  if (!token) throw new Error(`the time-stamp server granted the request (status ${status}) but sent no token`);

  if (!isSequence(token) || !isUniversal(token.value[0], Type.OID)) throw missing('TimeStampToken');
  const contentType = oidText(token.value[0]);
  if (contentType !== oids.signedData) throw new Error(`the time-stamp token is ${contentType}, not CMS SignedData`);

  const signedData = isContextTag(token.value[1], 0) ? token.value[1].value[0] : undefined;
  if (!isSequence(signedData)) throw missing('SignedData');
  const encapsulated = signedData.value[2];
  if (!isSequence(encapsulated) || !isUniversal(encapsulated.value[0], Type.OID))
    throw missing('EncapsulatedContentInfo');
  const eContentType = oidText(encapsulated.value[0]);
  if (eContentType !== oids.tstInfo) throw new Error(`the time-stamp token holds ${eContentType}, not a TSTInfo`);

  const eContent = isContextTag(encapsulated.value[1], 0) ? encapsulated.value[1].value[0] : undefined;
  if (!isUniversal(eContent, Type.OCTETSTRING) || eContent.constructed) {
    throw new Error("the time-stamp token's TSTInfo is not in a primitive OCTET STRING");
  }

  let tstInfo;
  try {
    tstInfo = decodeDer(contentBytes(eContent));
  } catch (error) {
    throw new Error(`${missing('TSTInfo').message}: ${error.message}`);
  }
  if (!isSequence(tstInfo)) throw missing('TSTInfo');
  const imprint = tstInfo.value[2];
  if (!isSequence(imprint) || !isSequence(imprint.value[0]) || !isUniversal(imprint.value[0].value[0], Type.OID)) {
    throw missing('MessageImprint');
  }
  if (!isUniversal(imprint.value[1], Type.OCTETSTRING) || imprint.value[1].constructed) throw missing('MessageImprint');
  const hashAlgorithm = oidText(imprint.value[0].value[0]);
  if (hashAlgorithm !== oids.sha256) {
    throw new Error(`the time-stamp token hashes with ${hashAlgorithm}, not the SHA-256 that was asked for`);
  }
  const covered = contentBytes(imprint.value[1]);
  if (!equalBytes(covered, digest)) {
    throw new Error(`the time-stamp token covers ${hex(covered)}, not the signature's SHA-256 ${hex(digest)}`);
  }

  const replyNonce = tstInfo.value.slice(5).find((node) => isUniversal(node, Type.INTEGER) && !node.constructed);
  const replyNonceBytes = replyNonce ? contentBytes(replyNonce) : null;
  if (!replyNonceBytes || !equalBytes(replyNonceBytes, nonce)) {
    const given = replyNonceBytes ? hex(replyNonceBytes) : 'missing';
    throw new Error(`the time-stamp token's nonce is ${given}, not the request's ${hex(nonce)}`);
  }

  return encodeDer(token);
}

export async function requestTimestamp(data, transport) {
  return requestTimestampForDigest(await sha256(data), transport);
}

// requestTimestamp for data already hashed with SHA-256, such as a document's byte ranges.
export async function requestTimestampForDigest(digest, transport) {
  const nonce = randomNonce();
  try {
    const response = await transport(buildTimestampRequest(digest, nonce));
    if (!(response instanceof Uint8Array)) {
      throw new Error(
        `the time-stamp transport returned ${Object.prototype.toString.call(response)}, not a Uint8Array`,
      );
    }
    return checkTimestampResponse(response, digest, nonce);
  } catch (failure) {
    throw new TimestampError(failure);
  }
}
