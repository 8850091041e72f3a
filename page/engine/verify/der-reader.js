// A reader of DER (and of BER's indefinite lengths) that keeps every value's place in the input,
// so that what a signature covers — signed attributes, a tbsCertificate, a TSTInfo — is taken as
// the very bytes that were signed, never as an encoding made again.

export const Tag = {
  BOOLEAN: 0x01,
  INTEGER: 0x02,
  BIT_STRING: 0x03,
  OCTET_STRING: 0x04,
  NULL: 0x05,
  OID: 0x06,
  ENUMERATED: 0x0a,
  UTF8_STRING: 0x0c,
  SEQUENCE: 0x30,
  SET: 0x31,
  PRINTABLE_STRING: 0x13,
  T61_STRING: 0x14,
  IA5_STRING: 0x16,
  UTC_TIME: 0x17,
  GENERALIZED_TIME: 0x18,
  UNIVERSAL_STRING: 0x1c,
  BMP_STRING: 0x1e,
};

const DEEPEST = 64;

// One value: `tag` is its first identifier byte (class, constructed bit and a low tag number; a
// high tag number reads as 0x1f in the low bits), `start`/`end` its whole extent and
// `contentStart`/`contentEnd` its content.
export class DerValue {
  constructor(bytes, tag, start, contentStart, contentEnd, end, depth) {
    Object.assign(this, { bytes, tag, start, contentStart, contentEnd, end, depth });
  }

  get constructed() {
    return (this.tag & 0x20) !== 0;
  }

  get encoded() {
    return this.bytes.subarray(this.start, this.end);
  }

  get content() {
    return this.bytes.subarray(this.contentStart, this.contentEnd);
  }

  // The values inside a constructed value, read once.
  get children() {
    if (this.cachedChildren) return this.cachedChildren;
    if (!this.constructed) throw new Error(`a primitive value (tag 0x${hexByte(this.tag)}) has no elements`);
    const children = [];
    let at = this.contentStart;
    while (at < this.contentEnd) {
      const child = readValueAt(this.bytes, at, this.contentEnd, this.depth + 1);
      // An indefinite-length value's own end mark lies past contentEnd; any other is misplaced.
      if (child === END_OF_CONTENTS) throw new Error(`an end-of-contents mark stands at byte ${at}, inside a value`);
      children.push(child);
      at = child.end;
    }
    this.cachedChildren = children;
    return children;
  }

  is(tag) {
    return this.tag === tag;
  }

  child(index) {
    return this.constructed ? this.children[index] : undefined;
  }
}

const END_OF_CONTENTS = Symbol('end of contents');

const hexByte = (byte) => byte.toString(16).padStart(2, '0');

function readValueAt(bytes, offset, limit, depth) {
  if (depth > DEEPEST) throw new Error(`the encoding nests deeper than ${DEEPEST} levels`);
  if (offset + 2 > limit) throw new Error(`the encoding ends inside a value's header at byte ${offset}`);
  const tag = bytes[offset];
  let at = offset + 1;
  if ((tag & 0x1f) === 0x1f) {
    // High tag numbers: the number runs on while the top bit is set.
    while (at < limit && bytes[at] & 0x80) at += 1;
    at += 1;
  }
  if (at >= limit) throw new Error(`the encoding ends inside a value's header at byte ${offset}`);
  const first = bytes[at];
  at += 1;
  if (tag === 0 && first === 0) return END_OF_CONTENTS;
  if (first === 0x80) {
    if ((tag & 0x20) === 0) throw new Error(`a primitive value at byte ${offset} has an indefinite length`);
    const value = new DerValue(bytes, tag, offset, at, at, at, depth);
    let end = at;
    for (;;) {
      if (end + 2 > limit) throw new Error(`the indefinite-length value at byte ${offset} has no end`);
      if (bytes[end] === 0 && bytes[end + 1] === 0) break;
      end = readValueAt(bytes, end, limit, depth + 1).end;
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
  return new DerValue(bytes, tag, offset, at, at + length, at + length, depth);
}

// The one value at the start of the bytes; `rest` says what may follow it: nothing, or only zero
// bytes (the padding of a PDF's /Contents).
export function readDer(bytes, { trailingZeros = false } = {}) {
  const value = readValueAt(bytes, 0, bytes.length, 0);
  if (value === END_OF_CONTENTS) throw new Error('the encoding starts with an end-of-contents mark');
  for (let at = value.end; at < bytes.length; at += 1) {
    if (!trailingZeros || bytes[at] !== 0) {
      throw new Error(`${bytes.length - value.end} bytes follow the value's end at byte ${value.end}`);
    }
  }
  return value;
}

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

export function integerOf(value) {
  if (!value?.is(Tag.INTEGER) || value.content.length === 0) return undefined;
  let result = value.content[0] & 0x80 ? -1n : 0n;
  for (const byte of value.content) result = (result << 8n) | BigInt(byte);
  return result;
}

export function hexOf(bytes) {
  return Array.from(bytes, hexByte).join('');
}

const latin1 = (bytes) => String.fromCharCode(...bytes);

// Text of a directory string or time, leniently: names are shown, never compared as text.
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
    case Tag.UTC_TIME:
    case Tag.GENERALIZED_TIME:
      return latin1(content.subarray(0, 4096));
    default:
      return undefined;
  }
}

// UTCTime (YYMMDDHHMMSSZ, years 1950–2049) or GeneralizedTime (YYYYMMDDHHMMSS[.fff]Z).
export function timeOf(value) {
  const text = textOf(value);
  if (text === undefined) return undefined;
  const match =
    value.tag === Tag.UTC_TIME
      ? /^(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})?Z$/.exec(text)
      : value.tag === Tag.GENERALIZED_TIME
        ? /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})?(?:[.,](\d+))?Z$/.exec(text)
        : null;
  if (!match) return undefined;
  let year = Number(match[1]);
  if (value.tag === Tag.UTC_TIME) year += year < 50 ? 2000 : 1900;
  const milliseconds = match[7] ? Math.floor(Number(`0.${match[7]}`) * 1000) : 0;
  const time = Date.UTC(
    year,
    Number(match[2]) - 1,
    Number(match[3]),
    Number(match[4]),
    Number(match[5]),
    Number(match[6] ?? 0),
    milliseconds,
  );
  return Number.isNaN(time) ? undefined : new Date(time);
}

export function equalBytes(first, second) {
  if (first.length !== second.length) return false;
  for (let index = 0; index < first.length; index += 1) if (first[index] !== second[index]) return false;
  return true;
}
