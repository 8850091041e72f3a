// A DER reader that keeps every value's place in the bytes it came from. Signed structures
// (certificates, OCSP responses, CRLs) are verified over the exact bytes of their "to be signed"
// part, which a decode-and-encode-again round trip would not give back for values that are not
// perfectly canonical, as some issuers write them. readBer also takes the indefinite lengths
// that some signing programs write into their CMS.

import forge from 'node-forge';
import { toBinary } from '../cms/der.js';

export const tagClass = { universal: 0, application: 1, context: 2, private: 3 };
export const universal = {
  boolean: 1,
  integer: 2,
  bitString: 3,
  octetString: 4,
  null: 5,
  oid: 6,
  enumerated: 10,
  utf8String: 12,
  sequence: 16,
  set: 17,
  printableString: 19,
  ia5String: 22,
  utcTime: 23,
  generalizedTime: 24,
};

const DEEPEST_NESTING = 64;

class DerNode {
  constructor(bytes, start, header, end, tag, depth, ber, contentEnd = end) {
    this.source = bytes;
    this.start = start;
    this.contentStart = start + header;
    this.contentEnd = contentEnd;
    this.end = end;
    this.ber = ber;
    this.tagClass = tag.tagClass;
    this.constructed = tag.constructed;
    this.number = tag.number;
    this.depth = depth;
    this.cachedChildren = null;
  }

  // The whole value, header included: what a signature over this value covers.
  get bytes() {
    return this.source.subarray(this.start, this.end);
  }

  get content() {
    return this.source.subarray(this.contentStart, this.contentEnd);
  }

  get children() {
    if (!this.constructed) return [];
    if (this.cachedChildren === null) {
      if (this.depth >= DEEPEST_NESTING) throw new Error(`values are nested deeper than ${DEEPEST_NESTING} levels`);
      this.cachedChildren = readChildren(this.source, this.contentStart, this.contentEnd, this.depth + 1, this.ber);
    }
    return this.cachedChildren;
  }

  is(number, wantedClass = tagClass.universal) {
    return this.tagClass === wantedClass && this.number === number;
  }

  isSequence() {
    return this.is(universal.sequence) && this.constructed;
  }

  isContext(number) {
    return this.is(number, tagClass.context);
  }
}

function readTag(bytes, at, limit) {
  const first = bytes[at];
  let number = first & 0x1f;
  let next = at + 1;
  if (number === 0x1f) {
    number = 0;
    let byte;
    do {
      if (next >= limit) throw new Error(`the tag at byte ${at} runs past the end`);
      byte = bytes[next++];
      number = number * 128 + (byte & 0x7f);
      if (number > 0xffffff) throw new Error(`the tag at byte ${at} is too large`);
    } while (byte & 0x80);
  }
  return { tagClass: first >> 6, constructed: (first & 0x20) !== 0, number, next };
}

function readChildren(bytes, start, limit, depth, ber) {
  const children = [];
  for (let at = start; at < limit;) {
    const child = readValue(bytes, at, limit, depth, ber);
    children.push(child);
    at = child.end;
  }
  return children;
}

const isEndOfContents = (bytes, at, limit) => at + 1 < limit && bytes[at] === 0 && bytes[at + 1] === 0;

// A constructed value of indefinite length: its children up to the end-of-contents octets.
function readIndefinite(bytes, start, contentStart, limit, tag, depth) {
  if (!tag.constructed) throw new Error(`the primitive value at byte ${start} has an indefinite length`);
  if (depth >= DEEPEST_NESTING) throw new Error(`values are nested deeper than ${DEEPEST_NESTING} levels`);
  const children = [];
  let at = contentStart;
  while (!isEndOfContents(bytes, at, limit)) {
    if (at >= limit) throw new Error(`the value at byte ${start} has no end-of-contents`);
    const child = readValue(bytes, at, limit, depth + 1, true);
    children.push(child);
    at = child.end;
  }
  const node = new DerNode(bytes, start, contentStart - start, at + 2, tag, depth, true, at);
  node.cachedChildren = children;
  return node;
}

function readValue(bytes, start, limit, depth, ber) {
  if (start >= limit) throw new Error(`a value is missing at byte ${start}`);
  const tag = readTag(bytes, start, limit);
  let at = tag.next;
  if (at >= limit) throw new Error(`the value at byte ${start} has no length`);
  const first = bytes[at++];
  let length = first;
  if (first === 0x80) {
    if (ber) return readIndefinite(bytes, start, at, limit, tag, depth);
    throw new Error(`the value at byte ${start} has an indefinite length, which DER forbids`);
  }
  if (first > 0x80) {
    const count = first & 0x7f;
    if (count > 4) throw new Error(`the value at byte ${start} declares a ${count}-byte length`);
    if (at + count > limit) throw new Error(`the length of the value at byte ${start} runs past the end`);
    length = 0;
    for (let index = 0; index < count; index += 1) length = length * 256 + bytes[at++];
  }
  const end = at + length;
  if (end > limit) {
    throw new Error(`the value at byte ${start} claims ${length} bytes but only ${limit - at} follow`);
  }
  return new DerNode(bytes, start, at - start, end, tag, depth, ber);
}

// Exactly one value filling the bytes. Children are read when first asked for, and fail then.
export function readDer(bytes) {
  const node = readValue(bytes, 0, bytes.length, 0, false);
  if (node.end !== bytes.length) {
    throw new Error(`${bytes.length - node.end} bytes follow the value that ends at byte ${node.end}`);
  }
  return node;
}

// The first value of the bytes, in DER or BER; what follows it (a /Contents string's zero
// padding) is left alone.
export function readBer(bytes) {
  return readValue(bytes, 0, bytes.length, 0, true);
}

export function oidOf(node) {
  if (!node?.is(universal.oid) || node.constructed) throw new Error('an object identifier is missing');
  return forge.asn1.derToOid(toBinary(node.content));
}

// UTCTime (two-digit years 1950–2049) or GeneralizedTime, in UTC.
export function timeOf(node) {
  if (node?.constructed) throw new Error('a time is missing');
  const text = new TextDecoder('latin1').decode(node.content);
  const utc = node?.is(universal.utcTime);
  const match = utc
    ? /^(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})Z$/.exec(text)
    : node?.is(universal.generalizedTime) && /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\.\d+)?Z$/.exec(text);
  if (!match) throw new Error(`${/^[\x20-\x7e]*$/.test(text) ? `"${text}"` : 'a value'} is not a UTC time`);
  let year = Number(match[1]);
  if (utc) year += year < 50 ? 2000 : 1900;
  const fraction = !utc && match[7] ? Math.floor(Number(`0${match[7]}`) * 1000) : 0;
  const milliseconds = Date.UTC(year, Number(match[2]) - 1, Number(match[3]), +match[4], +match[5], +match[6]);
  return new Date(milliseconds + fraction);
}

// The bits of a BIT STRING whose unused-bit count is 0, as keys and signatures are.
export function bitStringBytes(node) {
  if (!node?.is(universal.bitString) || node.constructed || node.content.length === 0 || node.content[0] !== 0) {
    throw new Error('a BIT STRING of whole bytes is missing');
  }
  return node.content.subarray(1);
}

// A named-bit list: bit n is the n-th bit from the top of the first content byte on.
export function namedBitSet(node) {
  if (!node?.is(universal.bitString) || node.constructed || node.content.length === 0) {
    throw new Error('a BIT STRING is missing');
  }
  const bits = new Set();
  node.content.subarray(1).forEach((byte, index) => {
    for (let bit = 0; bit < 8; bit += 1) if (byte & (0x80 >> bit)) bits.add(index * 8 + bit);
  });
  return bits;
}

export function booleanOf(node) {
  return node.content.length === 1 && node.content[0] !== 0;
}

export function integerOf(node) {
  if (!(node?.is(universal.integer) || node?.is(universal.enumerated)) || node.constructed) {
    throw new Error('an INTEGER is missing');
  }
  let value = node.content.length && node.content[0] & 0x80 ? -1n : 0n;
  for (const byte of node.content) value = (value << 8n) | BigInt(byte);
  return value;
}

// The reason a structure could not be read: a value that is absent where the structure needs one
// surfaces as a TypeError from the walk, which says nothing to a reader.
export function readingFailure(error) {
  return error instanceof TypeError ? 'a value is missing where one belongs' : error.message;
}

export function textOf(node) {
  return new TextDecoder(node.is(universal.utf8String) ? 'utf-8' : 'latin1').decode(node.content);
}
