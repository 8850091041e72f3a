import { PDFDict, PDFName, PDFNumber, PDFObjectParser, PDFParser, PDFRef, PDFStream } from 'pdf-lib';

// Faster equivalents of the pdf-lib steps that dominate loading and saving documents of tens of
// thousands of objects (a 1000-page manual holds about 90,000). Each gives exactly the result,
// errors and stream positions of the step it replaces and hands every case outside its fast path
// to that step, so the objects and the bytes written stay the same.

const ZERO = 0x30;
const NINE = 0x39;
const MINUS = 0x2d;
const SLASH = 0x2f;
// Up to 15 decimal digits an integer is exact in a double, so adding up the digits gives what
// Number() gives for their text.
const EXACT_DIGITS = 15;
// Where String() writes a number without an exponent, pdf-lib's number-to-text step gives the same.
const PLAIN_NOTATION_MIN = 1e-6;
const PLAIN_NOTATION_MAX = 1e21;

const isDigit = (byte) => byte >= ZERO && byte <= NINE;

// pdf-lib interns references under a text key built for every lookup; an index by number in
// front of its pool gives the same instances without building that text.
const INDEXED_OBJECT_NUMBERS = 1 << 24;

function internReferencesByNumber() {
  const { of } = PDFRef;
  // Generation 0 by far the most common, in a dense array; other generations in a map each.
  const byGeneration = new Map();
  const ofGenerationZero = [];
  return [
    PDFRef,
    'of',
    function ofByNumber(objectNumber, generationNumber = 0) {
      if (!(Number.isInteger(objectNumber) && objectNumber >= 0 && objectNumber < INDEXED_OBJECT_NUMBERS)) {
        return of(objectNumber, generationNumber);
      }
      if (generationNumber === 0) {
        let ref = ofGenerationZero[objectNumber];
        if (ref === undefined) {
          ref = of(objectNumber, 0);
          ofGenerationZero[objectNumber] = ref;
        }
        return ref;
      }
      if (!Number.isInteger(generationNumber)) return of(objectNumber, generationNumber);
      let refs = byGeneration.get(generationNumber);
      if (refs === undefined) {
        refs = new Map();
        byGeneration.set(generationNumber, refs);
      }
      let ref = refs.get(objectNumber);
      if (ref === undefined) {
        ref = of(objectNumber, generationNumber);
        refs.set(objectNumber, ref);
      }
      return ref;
    },
  ];
}

// pdf-lib decodes a name's #xx escapes with a regular expression on every lookup, even for the
// names it looks up on every dictionary it parses.
function internNamesByText() {
  const { of } = PDFName;
  const byText = new Map();
  return [
    PDFName,
    'of',
    function ofByText(text) {
      let name = byText.get(text);
      if (name === undefined) {
        name = of(text);
        if (typeof text === 'string') byText.set(text, name);
      }
      return name;
    },
  ];
}

function plainNumbers() {
  const { of } = PDFNumber;
  return [
    PDFNumber,
    'of',
    function ofPlain(value) {
      const magnitude = Math.abs(value);
      if (!(value === 0 || (magnitude >= PLAIN_NOTATION_MIN && magnitude < PLAIN_NOTATION_MAX))) return of(value);
      const number = Object.create(PDFNumber.prototype);
      number.numberValue = value;
      number.stringValue = String(value);
      return number;
    },
  ];
}

// The parser's byte stream counts lines and columns for its error messages; digits and name
// characters are never line feeds, so reading n of them moves the column by n.
function advance(stream, count) {
  stream.idx += count;
  stream.column += count;
}

function digitsFrom(bytes, start, end) {
  let at = start;
  while (at < end && isDigit(bytes[at])) at += 1;
  return at - start;
}

function valueOfDigits(bytes, start, count) {
  let value = 0;
  for (let at = start; at < start + count; at += 1) value = value * 10 + (bytes[at] - ZERO);
  return value;
}

function fastNumberParsing() {
  const base = Object.getPrototypeOf(PDFObjectParser.prototype);
  const { parseRawInt, parseRawNumber } = base;

  function parseRawIntFast() {
    const stream = this.bytes;
    const { bytes, idx, length } = stream;
    if (!(bytes instanceof Uint8Array)) return parseRawInt.call(this);
    const count = digitsFrom(bytes, idx, length);
    if (count === 0 || count > EXACT_DIGITS) return parseRawInt.call(this);
    advance(stream, count);
    return valueOfDigits(bytes, idx, count);
  }

  // Integers, with or without a minus sign; a decimal point, a plus sign or anything longer goes
  // the library's way.
  function parseRawNumberFast() {
    const stream = this.bytes;
    const { bytes, idx, length } = stream;
    if (!(bytes instanceof Uint8Array)) return parseRawNumber.call(this);
    const negative = bytes[idx] === MINUS;
    const start = negative ? idx + 1 : idx;
    const count = digitsFrom(bytes, start, length);
    const next = start + count < length ? bytes[start + count] : undefined;
    if (count === 0 || count > EXACT_DIGITS || next === 0x2e || next === 0x2b || next === MINUS) {
      return parseRawNumber.call(this);
    }
    advance(stream, start + count - idx);
    const value = valueOfDigits(bytes, start, count);
    return negative ? -value : value;
  }

  return [
    [base, 'parseRawInt', parseRawIntFast],
    [base, 'parseRawNumber', parseRawNumberFast],
  ];
}

function fastNameParsing() {
  const { parseName } = PDFObjectParser.prototype;
  // pdf-lib's white-space and delimiter bytes end a name.
  const endsName = new Uint8Array(256);
  for (const byte of [0x00, 0x09, 0x0a, 0x0c, 0x0d, 0x20]) endsName[byte] = 1;
  for (const character of '()<>[]{}/%') endsName[character.charCodeAt(0)] = 1;

  return [
    PDFObjectParser.prototype,
    'parseName',
    function parseNameFast() {
      const stream = this.bytes;
      const { bytes, idx, length } = stream;
      if (!(bytes instanceof Uint8Array) || bytes[idx] !== SLASH || idx >= length) return parseName.call(this);
      let end = idx + 1;
      while (end < length && endsName[bytes[end]] === 0) end += 1;
      let text = '';
      for (let at = idx + 1; at < end; at += 1) text += String.fromCharCode(bytes[at]);
      advance(stream, end - idx);
      return PDFName.of(text);
    },
  ];
}

// pdf-lib serialises a dictionary by copying its entries into a new array twice (once to size it,
// once to write it); walking the map gives the same entries in the same order.
function dictionariesWithoutCopies() {
  function sizeInBytesWithoutCopy() {
    let size = 5;
    for (const [key, value] of this.dict) size += key.sizeInBytes() + value.sizeInBytes() + 2;
    return size;
  }
  function copyBytesIntoWithoutCopy(buffer, offset) {
    const initialOffset = offset;
    buffer[offset++] = 0x3c;
    buffer[offset++] = 0x3c;
    buffer[offset++] = 0x0a;
    for (const [key, value] of this.dict) {
      offset += key.copyBytesInto(buffer, offset);
      buffer[offset++] = 0x20;
      offset += value.copyBytesInto(buffer, offset);
      buffer[offset++] = 0x0a;
    }
    buffer[offset++] = 0x3e;
    buffer[offset++] = 0x3e;
    return offset - initialOffset;
  }
  return [
    [PDFDict.prototype, 'sizeInBytes', sizeInBytesWithoutCopy],
    [PDFDict.prototype, 'copyBytesInto', copyBytesIntoWithoutCopy],
  ];
}

// pdf-lib writes a stream's data one byte at a time: for a 50 MB scan, a loop of 50 million steps.
function streamsCopiedWhole() {
  const STREAM = Array.from('\nstream\n', (character) => character.charCodeAt(0));
  const ENDSTREAM = Array.from('\nendstream', (character) => character.charCodeAt(0));
  return [
    PDFStream.prototype,
    'copyBytesInto',
    function copyBytesIntoWhole(buffer, offset) {
      this.updateDict();
      const initialOffset = offset;
      offset += this.dict.copyBytesInto(buffer, offset);
      buffer.set(STREAM, offset);
      offset += STREAM.length;
      const contents = this.getContents();
      buffer.set(contents, offset);
      offset += contents.length;
      buffer.set(ENDSTREAM, offset);
      offset += ENDSTREAM.length;
      return offset - initialOffset;
    },
  ];
}

// After anything it cannot read, pdf-lib looks for the next object by trying an object header at
// every byte. Inside a run of digits each try reads the rest of the run, so a long run costs the
// square of its length: the 32,768 zero digits of a signature's /Contents whose "<" is damaged take
// 15 seconds. Every try inside one run reads the same digits to the same end, then the same bytes
// after it, so those bytes are read once per run; the line and column that pdf-lib's failed tries
// leave counted (its error messages show them) are counted as it would.
const LONG_DIGIT_RUN = 16;
// Integers of up to 308 significant digits are finite doubles, of 310 or more infinite.
const FINITE_DIGITS = 308;
const OBJ = Array.from('obj', (character) => character.charCodeAt(0));

// What pdf-lib's header try reads from the end of a run on: white space, a second integer, white
// space and "obj". Answers whether it matches and how it moves the line and column.
function tailAfter(parser, end) {
  const stream = parser.bytes;
  const { idx, line, column } = stream;
  stream.idx = end;
  stream.line = 0;
  stream.column = 0;
  let matches = false;
  try {
    parser.skipWhitespaceAndComments();
    parser.parseRawInt();
    parser.skipWhitespaceAndComments();
    matches = parser.matchKeyword(OBJ);
  } catch {
    // the try fails here for every start in the run
  }
  const tail = { matches, lines: stream.line, column: stream.column };
  Object.assign(stream, { idx, line, column });
  return tail;
}

function headerTriesInDigitRuns() {
  const { matchIndirectObjectHeader } = PDFParser.prototype;
  const runs = new WeakMap();

  // Whether the digits from `start` to the run's end make a finite number.
  function finiteFrom(run, start) {
    if (run.nonZero < start) {
      run.nonZero = start;
      while (run.nonZero < run.end && run.bytes[run.nonZero] === ZERO) run.nonZero += 1;
    }
    const significant = run.end - run.nonZero;
    if (significant <= FINITE_DIGITS) return true;
    if (significant > FINITE_DIGITS + 1) return false;
    let text = '';
    for (let at = run.nonZero; at < run.end; at += 1) text += String.fromCharCode(run.bytes[at]);
    return Number.isFinite(Number(text));
  }

  return [
    PDFParser.prototype,
    'matchIndirectObjectHeader',
    function matchIndirectObjectHeaderPerRun() {
      const stream = this.bytes;
      const { bytes, idx, length } = stream;
      if (!(bytes instanceof Uint8Array) || !isDigit(bytes[idx])) return matchIndirectObjectHeader.call(this);
      let run = runs.get(this);
      if (run === undefined || run.bytes !== bytes || idx < run.start || idx >= run.end) {
        const end = idx + digitsFrom(bytes, idx, length);
        if (end - idx <= LONG_DIGIT_RUN) return matchIndirectObjectHeader.call(this);
        run = { bytes, start: idx, end, nonZero: idx - 1, tail: tailAfter(this, end) };
        runs.set(this, run);
      }
      const finite = finiteFrom(run, idx);
      if (finite && run.tail.matches) return matchIndirectObjectHeader.call(this);
      stream.column += run.end - idx;
      if (finite) {
        if (run.tail.lines > 0) {
          stream.line += run.tail.lines;
          stream.column = run.tail.column;
        } else {
          stream.column += run.tail.column;
        }
      }
      return false;
    },
  ];
}

// Every speedup as [owner, member, replacement], made once.
export function speedups() {
  return [
    internReferencesByNumber(),
    internNamesByText(),
    plainNumbers(),
    ...fastNumberParsing(),
    fastNameParsing(),
    ...dictionariesWithoutCopies(),
    streamsCopiedWhole(),
    headerTriesInDigitRuns(),
  ];
}
