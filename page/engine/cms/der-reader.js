// A reader of DER that keeps every value's place in the bytes it came from. Signed structures
// (signed attributes, a tbsCertificate, a TSTInfo, an OCSP response, a CRL) are verified over the
// exact bytes that were signed, which a decode-and-encode-again round trip would not give back
// for values that are not perfectly canonical, as some issuers write them. On request it also
// takes BER's indefinite lengths, which some signing programs write into their CMS.

// First identifier bytes of the universal types read here (constructed ones with their bit set).
export const Tag = {
  BOOLEAN: 0x01,
  INTEGER: 0x02,
  BIT_STRING: 0x03,
  OCTET_STRING: 0x04,
  NULL: 0x05,
  OID: 0x06,
  ENUMERATED: 0x0a,
  UTF8_STRING: 0x0c,
  PRINTABLE_STRING: 0x13,
  T61_STRING: 0x14,
  IA5_STRING: 0x16,
  UTC_TIME: 0x17,
  GENERALIZED_TIME: 0x18,
  UNIVERSAL_STRING: 0x1c,
  BMP_STRING: 0x1e,
  SEQUENCE: 0x30,
  SET: 0x31,
};

const CONTEXT_CLASS = 2;
const DEEPEST = 64;

const hexByte = (byte) => byte.toString(16).padStart(2, '0');

// One value: `tag` is its first identifier byte (class, constructed bit and a low tag number; a
// high tag number reads as 0x1f in the low bits, its value in `number`), `start`/`end` its whole
// extent and `contentStart`/`contentEnd` its content.
export class DerValue {
  constructor(source, tag, number, start, contentStart, contentEnd, end, depth, ber) {
    Object.assign(this, { source, tag, number, start, contentStart, contentEnd, end, depth, ber });
    this.cachedChildren = null;
  }

  get tagClass() {
    return this.tag >> 6;
  }

  get constructed() {
    return (this.tag & 0x20) !== 0;
  }

  // The whole value, header included: what a signature over this value covers.
  get encoded() {
    return this.source.subarray(this.start, this.end);
  }

  get content() {
    return this.source.subarray(this.contentStart, this.contentEnd);
  }

  // The values inside a constructed value, read when first asked for.
  get children() {
    if (this.cachedChildren) return this.cachedChildren;
    if (!this.constructed) throw new Error(`a primitive value (tag 0x${hexByte(this.tag)}) has no elements`);
    const children = [];
    for (let at = this.contentStart; at < this.contentEnd;) {
      const child = readValueAt(this.source, at, this.contentEnd, this.depth + 1, this.ber);
      // An indefinite-length value's own end mark lies past contentEnd; any other is misplaced.
      if (child === END_OF_CONTENTS) throw new Error(`an end-of-contents mark stands at byte ${at}, inside a value`);
      children.push(child);
      at = child.end;
    }
    this.cachedChildren = children;
    return children;
  }

  child(index) {
    return this.constructed ? this.children[index] : undefined;
  }

  is(tag) {
    return this.tag === tag;
  }

  // A context-specific [number], explicit (constructed) or implicit (either).
  isContext(number) {
    return this.tagClass === CONTEXT_CLASS && this.number === number;
  }
}

const END_OF_CONTENTS = Symbol('end of contents');

function readValueAt(bytes, offset, limit, depth, ber) {
  if (depth > DEEPEST) throw new Error(`the encoding nests deeper than ${DEEPEST} levels`);
  if (offset + 2 > limit) throw new Error(`the encoding ends inside a value's header at byte ${offset}`);
  const tag = bytes[offset];
  let number = tag & 0x1f;
  let at = offset + 1;
  if (number === 0x1f) {
    // High tag numbers: the number runs on while the top bit is set.
    number = 0;
    let byte;
    do {
      if (at >= limit) throw new Error(`the encoding ends inside a value's header at byte ${offset}`);
      byte = bytes[at++];
      number = number * 128 + (byte & 0x7f);
      if (number > 0xffffff) throw new Error(`the tag at byte ${offset} is too large`);
    } while (byte & 0x80);
  }
  if (at >= limit) throw new Error(`the encoding ends inside a value's header at byte ${offset}`);
  const first = bytes[at++];
  if (tag === 0 && first === 0) return END_OF_CONTENTS;
  if (first === 0x80) {
    if (!ber) throw new Error(`the value at byte ${offset} has an indefinite length, which DER forbids`);
    if ((tag & 0x20) === 0) throw new Error(`a primitive value at byte ${offset} has an indefinite length`);
    const value = new DerValue(bytes, tag, number, offset, at, at, at, depth, ber);
    let end = at;
    for (;;) {
      if (end + 2 > limit) throw new Error(`the indefinite-length value at byte ${offset} has no end`);
      if (bytes[end] === 0 && bytes[end + 1] === 0) break;
      end = readValueAt(bytes, end, limit, depth + 1, ber).end;
    }
    value.contentEnd = end;
    value.end = end + 2;
    return value;
  }
  let length = first;
  if (first & 0x80) {
    const count = first & 0x7f;
    if (count > 4 || at + count > limit) throw new Error(`the length at byte ${offset} is out of bounds`);
    length = 0;
    for (let index = 0; index < count; index += 1) length = length * 256 + bytes[at + index];
    at += count;
  }
  if (at + length > limit) {
    throw new Error(`the value at byte ${offset} claims ${length} bytes, more than the ${limit - at} that follow`);
  }
  return new DerValue(bytes, tag, number, offset, at, at + length, at + length, depth, ber);
}

// The one value at the start of the bytes. `ber` also takes indefinite lengths; `trailingZeros`
// lets zero bytes follow the value (the padding of a PDF's /Contents), where otherwise nothing may.
export function readDer(bytes, { ber = false, trailingZeros = false } = {}) {
  const value = readValueAt(bytes, 0, bytes.length, 0, ber);
  if (value === END_OF_CONTENTS) throw new Error('the encoding starts with an end-of-contents mark');
  for (let at = value.end; at < bytes.length; at += 1) {
    if (!trailingZeros || bytes[at] !== 0) {
      throw new Error(`${bytes.length - value.end} bytes follow the value's end at byte ${value.end}`);
    }
  }
  return value;
}

// The dotted text of an OBJECT IDENTIFIER, or undefined for a value that is none.
export function oidOf(value) {
  if (!value?.is(Tag.OID)) return undefined;
  const arcs = [];
  let current = 0n;
  for (const byte of value.content) {
    current = (current << 7n) | BigInt(byte & 0x7f);
    if ((byte & 0x80) === 0) {
      arcs.push(current);
      current = 0n;
    }
  }
  if (arcs.length === 0) return '';
  const first = arcs[0] < 80n ? arcs[0] / 40n : 2n;
  return [first, arcs[0] - first * 40n, ...arcs.slice(1)].join('.');
}

// An INTEGER's (or ENUMERATED's) value; throws for anything else.
export function integerOf(value) {
  if (!(value?.is(Tag.INTEGER) || value?.is(Tag.ENUMERATED)) || value.content.length === 0) {
    throw new Error('an INTEGER is missing');
  }
  let result = value.content[0] & 0x80 ? -1n : 0n;
  for (const byte of value.content) result = (result << 8n) | BigInt(byte);
  return result;
}

export function booleanOf(value) {
  return value.content.length === 1 && value.content[0] !== 0;
}

// The bits of a BIT STRING whose unused-bit count is 0, as keys and signatures are.
export function bitStringBytes(value) {
  if (!value?.is(Tag.BIT_STRING) || value.content.length === 0 || value.content[0] !== 0) {
    throw new Error('a BIT STRING of whole bytes is missing');
  }
  return value.content.subarray(1);
}

// A named-bit list: bit n is the n-th bit from the top of the first content byte on.
export function namedBitSet(value) {
  if (!value?.is(Tag.BIT_STRING) || value.content.length === 0) throw new Error('a BIT STRING is missing');
  const bits = new Set();
  value.content.subarray(1).forEach((byte, index) => {
    for (let bit = 0; bit < 8; bit += 1) if (byte & (0x80 >> bit)) bits.add(index * 8 + bit);
  });
  return bits;
}

export const latin1 = (bytes) => String.fromCharCode(...bytes.subarray(0, 4096));

// Text of a directory string, leniently: names are shown, never compared as text.
export function textOf(value) {
  if (!value || value.constructed) return undefined;
  const { content } = value;
  switch (value.tag) {
    case Tag.UTF8_STRING:
      return new TextDecoder('utf-8').decode(content);
    case Tag.BMP_STRING: {
      let text = '';
      for (let at = 0; at + 1 < content.length; at += 2)
        text += String.fromCharCode((content[at] << 8) | content[at + 1]);
      return text;
    }
    case Tag.UNIVERSAL_STRING: {
      let text = '';
      for (let at = 0; at + 3 < content.length; at += 4) {
        const code = ((content[at] << 24) | (content[at + 1] << 16) | (content[at + 2] << 8) | content[at + 3]) >>> 0;
        text += code <= 0x10ffff ? String.fromCodePoint(code) : '\ufffd';
      }
      return text;
    }
    case Tag.PRINTABLE_STRING:
    case Tag.IA5_STRING:
    case Tag.T61_STRING:
      return latin1(content);
    default:
      return undefined;
  }
}

// UTCTime (YYMMDDHHMMSSZ, years 1950–2049) or GeneralizedTime (YYYYMMDDHHMMSS[.fff]Z), in UTC;
// throws for any other value.
export function timeOf(value) {
  const text = value && !value.constructed ? latin1(value.content) : '';
  const utc = value?.is(Tag.UTC_TIME);
  const match = utc
    ? /^(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})Z$/.exec(text)
    : value?.is(Tag.GENERALIZED_TIME) && /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\.\d+)?Z$/.exec(text);
  if (!match) throw new Error(`${/^[\x20-\x7e]*$/.test(text) ? `"${text}"` : 'a value'} is not a UTC time`);
  let year = Number(match[1]);
  if (utc) year += year < 50 ? 2000 : 1900;
  const fraction = !utc && match[7] ? Math.floor(Number(`0${match[7]}`) * 1000) : 0;
  const milliseconds = Date.UTC(year, Number(match[2]) - 1, Number(match[3]), +match[4], +match[5], +match[6]);
  return new Date(milliseconds + fraction);
}

// The reason a structure could not be read: a value that is absent where the structure needs one
// surfaces as a TypeError from the walk, which says nothing to a reader.
export function readingFailure(error) {
  return error instanceof TypeError ? 'a value is missing where one belongs' : error.message;
}
