// A DER writer over byte arrays: each builder returns the encoding of one value, and takes the
// encodings of the values inside it. It writes exactly the content it is given, so values taken
// from elsewhere (a certificate's issuer, a time-stamp token) go in as their own bytes.

import { compareBytes, concatBytes } from '../bytes.js';

function lengthBytes(length) {
  if (length < 0x80) return Uint8Array.of(length);
  const bytes = [];
  for (let n = length; n > 0; n = Math.floor(n / 256)) bytes.unshift(n % 256);
  return Uint8Array.of(0x80 | bytes.length, ...bytes);
}

// A value of this first identifier byte whose content is the given parts, joined.
export function tlv(tag, ...contents) {
  const content = concatBytes(...contents);
  return concatBytes(Uint8Array.of(tag), lengthBytes(content.length), content);
}

export const sequence = (...items) => tlv(0x30, ...items);
export const setOf = (...items) => tlv(0x31, ...items);
// Context-specific constructed [n]: an EXPLICIT wrapper, or an IMPLICIT SEQUENCE or SET.
export const contextTag = (number, ...items) => tlv(0xa0 | number, ...items);
export const octetString = (bytes) => tlv(0x04, bytes);
export const nullValue = () => Uint8Array.of(0x05, 0x00);
export const booleanTrue = () => Uint8Array.of(0x01, 0x01, 0xff);
// The INTEGER whose content octets are these bytes; callers pass a minimal encoding.
export const integerOfBytes = (bytes) => tlv(0x02, bytes);
export const smallInteger = (value) => integerOfBytes(Uint8Array.of(value));

export function objectIdentifier(text) {
  const arcs = text.split('.').map(BigInt);
  const bytes = [];
  for (const value of [arcs[0] * 40n + arcs[1], ...arcs.slice(2)]) {
    const groups = [];
    let n = value;
    do {
      groups.unshift(Number(n & 0x7fn));
      n >>= 7n;
    } while (n > 0n);
    groups.forEach((group, index) => bytes.push(index < groups.length - 1 ? group | 0x80 : group));
  }
  return tlv(0x06, Uint8Array.from(bytes));
}

// The elements of a DER SET OF in their required order: by their encodings.
export function sortedByEncoding(encodings) {
  return [...encodings].sort(compareBytes);
}
