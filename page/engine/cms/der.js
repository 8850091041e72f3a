// Strict DER decoding into node-forge's asn1 nodes, and their encoding again, with byte arrays at
// the edges: for what the signing side takes apart and must give back byte for byte.

import forge from 'node-forge';
import '#web-crypto';
import { compareBytes } from '../bytes.js';

const { asn1 } = forge;
const { Class } = asn1;
export const { Type } = asn1;

function toBinary(bytes) {
  return forge.util.binary.raw.encode(bytes);
}

function fromBinary(binary) {
  return forge.util.binary.raw.decode(binary);
}

// forge words its errors as sentences; inside our messages they follow ": " in our style.
export function reasonOf(error) {
  const message = String(error?.message ?? error).replace(/\.$/, '');
  return /^[A-Z][a-z]/.test(message) ? message[0].toLowerCase() + message.slice(1) : message;
}

// Exactly one DER value: lengths must fit and nothing may follow it. Throws with forge's reason.
export function decodeDer(bytes) {
  try {
    return asn1.fromDer(toBinary(bytes), { strict: true, parseAllBytes: true, decodeBitStrings: false });
  } catch (error) {
    throw new Error(reasonOf(error));
  }
}

// decodeDer, and also refuses what forge tolerates but DER forbids (indefinite or non-minimal
// lengths, padded integers): encoding the result again must give back the very same bytes. This
// is what lets values taken from such a decoding be written out byte for byte.
export function decodeCanonicalDer(bytes) {
  const node = decodeDer(bytes);
  if (compareBytes(encodeDer(node), bytes) !== 0) {
    throw new Error('the encoding is not DER: a length or an integer is not in its minimal form');
  }
  return node;
}

export function encodeDer(node) {
  return fromBinary(asn1.toDer(node).getBytes());
}

export function isUniversal(node, type) {
  return node?.tagClass === Class.UNIVERSAL && node.type === type;
}

export function isSequence(node) {
  return isUniversal(node, Type.SEQUENCE) && node.constructed;
}

export function isContextTag(node, number) {
  return node?.tagClass === Class.CONTEXT_SPECIFIC && node.type === number && node.constructed;
}

export function oidText(node) {
  return asn1.derToOid(node.value);
}

export function contentBytes(node) {
  return fromBinary(node.value);
}

export async function sha256(bytes) {
  return new Uint8Array(await globalThis.crypto.subtle.digest('SHA-256', bytes));
}
