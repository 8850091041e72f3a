// A tiny DER writer for test fixtures, independent of the engine's node-forge encoding so that the
// fixtures check the engine rather than share its mistakes. It writes exactly the bytes it is told
// to, so fixtures can also hold deliberately non-canonical values (a padded INTEGER, a stray byte).

export function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

function lengthBytes(length) {
  if (length < 0x80) return Uint8Array.of(length);
  const bytes = [];
  for (let n = length; n > 0; n = Math.floor(n / 256)) bytes.unshift(n % 256);
  return Uint8Array.of(0x80 | bytes.length, ...bytes);
}

export function tlv(tag, ...contents) {
  const content = concat(...contents);
  return concat(Uint8Array.of(tag), lengthBytes(content.length), content);
}

export const seq = (...items) => tlv(0x30, ...items);
export const set = (...items) => tlv(0x31, ...items);
// Context-specific constructed [n]: an EXPLICIT wrapper, or an IMPLICIT SEQUENCE/SET.
export const ctx = (n, ...items) => tlv(0xa0 | n, ...items);
export const octets = (bytes) => tlv(0x04, bytes);
export const bool = (value) => tlv(0x01, Uint8Array.of(value ? 0xff : 0x00));
export const nullValue = () => Uint8Array.of(0x05, 0x00);
export const utf8 = (text) => tlv(0x0c, new TextEncoder().encode(text));
export const printable = (text) => tlv(0x13, latin1(text));
export const ia5 = (text) => tlv(0x16, latin1(text));
export const bmp = (text) =>
  tlv(0x1e, Uint8Array.from([...text].flatMap((c) => [c.charCodeAt(0) >> 8, c.charCodeAt(0) & 0xff])));

export function latin1(text) {
  return Uint8Array.from(text, (c) => c.charCodeAt(0));
}

// INTEGER whose content octets are exactly the given bytes (no normalisation).
export const integerBytes = (bytes) => tlv(0x02, bytes);

// Minimal INTEGER for a non-negative number or BigInt.
export function integer(value) {
  let n = BigInt(value);
  const bytes = [];
  do {
    bytes.unshift(Number(n & 0xffn));
    n >>= 8n;
  } while (n > 0n);
  if (bytes[0] & 0x80) bytes.unshift(0);
  return integerBytes(Uint8Array.from(bytes));
}

export function oid(text) {
  const arcs = text.split('.').map(BigInt);
  const values = [arcs[0] * 40n + arcs[1], ...arcs.slice(2)];
  const bytes = [];
  for (const value of values) {
    const groups = [];
    let n = value;
    do {
      groups.unshift(Number(n & 0x7fn));
      n >>= 7n;
    } while (n > 0n);
    groups.forEach((g, i) => bytes.push(i < groups.length - 1 ? g | 0x80 : g));
  }
  return tlv(0x06, Uint8Array.from(bytes));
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
