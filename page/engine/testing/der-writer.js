// DER values that only test fixtures write, on the engine's own writer: strings, times, named
// bits, and integers from numbers. Like the engine's writer they write exactly the content they are
// given, so fixtures can also hold deliberately non-canonical values (a padded INTEGER, a stray byte).

import { integerOfBytes, tlv } from '../cms/der-writer.js';

export const bool = (value) => tlv(0x01, Uint8Array.of(value ? 0xff : 0x00));
export const utf8 = (text) => tlv(0x0c, new TextEncoder().encode(text));
export const printable = (text) => tlv(0x13, latin1(text));
export const ia5 = (text) => tlv(0x16, latin1(text));
export const bmp = (text) =>
  tlv(0x1e, Uint8Array.from([...text].flatMap((c) => [c.charCodeAt(0) >> 8, c.charCodeAt(0) & 0xff])));

export function latin1(text) {
  return Uint8Array.from(text, (c) => c.charCodeAt(0));
}

// Minimal INTEGER for a non-negative number or BigInt.
export function integer(value) {
  let n = BigInt(value);
  const bytes = [];
  do {
    bytes.unshift(Number(n & 0xffn));
    n >>= 8n;
  } while (n > 0n);
  if (bytes[0] & 0x80) bytes.unshift(0);
  return integerOfBytes(Uint8Array.from(bytes));
}

// BIT STRING of a named-bit list (bit 0 is the most significant bit of the first byte), with the
// trailing zero bits dropped as DER wants.
export function namedBits(bits) {
  if (bits.length === 0) return tlv(0x03, Uint8Array.of(0));
  const highest = Math.max(...bits);
  const bytes = new Uint8Array(Math.floor(highest / 8) + 1);
  for (const bit of bits) bytes[bit >> 3] |= 0x80 >> (bit & 7);
  return tlv(0x03, Uint8Array.of(7 - (highest % 8)), bytes);
}

export const bitString = (bytes) => tlv(0x03, Uint8Array.of(0), bytes);

function pad(n, width = 2) {
  return String(n).padStart(width, '0');
}

function timeDigits(date) {
  return (
    pad(date.getUTCMonth() + 1) +
    pad(date.getUTCDate()) +
    pad(date.getUTCHours()) +
    pad(date.getUTCMinutes()) +
    pad(date.getUTCSeconds()) +
    'Z'
  );
}

export const utcTime = (date) => tlv(0x17, latin1(pad(date.getUTCFullYear() % 100) + timeDigits(date)));
export const generalizedTime = (date) => tlv(0x18, latin1(pad(date.getUTCFullYear(), 4) + timeDigits(date)));
