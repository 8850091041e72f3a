import { CharCodes, MissingKeywordError, PDFObjectParser, PDFRef } from 'pdf-lib';
import { sliceAsViews } from './loading.js';

const keywordCodes = new Map();
function codesOf(keyword) {
  let codes = keywordCodes.get(keyword);
  if (!codes) {
    codes = Array.from(keyword, (character) => character.charCodeAt(0));
    keywordCodes.set(keyword, codes);
  }
  return codes;
}

const isDigit = (byte) => byte >= CharCodes.Zero && byte <= CharCodes.Nine;

// pdf-lib's object parser, placed at any byte offset of a byte array and
// driven one syntactic step at a time, the way a viewer reads a file when it
// follows the cross-reference data instead of reading front to back.
export class PositionedParser {
  constructor(bytes, context, offset = 0) {
    this.parser = PDFObjectParser.forBytes(bytes, context);
    this.stream = this.parser.bytes;
    // Stream data is taken as a view of the file rather than a copy: checking
    // a large file must not hold its images twice.
    sliceAsViews(this.stream, bytes);
    this.stream.moveTo(offset);
  }

  moveTo(offset) {
    this.stream.moveTo(offset);
  }

  skipWhitespaceAndComments() {
    this.parser.skipWhitespaceAndComments();
  }

  matchKeyword(keyword) {
    return this.parser.matchKeyword(codesOf(keyword));
  }

  readUnsignedInteger() {
    return this.parser.parseRawInt();
  }

  readDictionary() {
    return this.parser.parseDict();
  }

  // Any object, a stream with its data included.
  readObject() {
    return this.parser.parseObject();
  }

  readIndirectObjectHeader() {
    this.skipWhitespaceAndComments();
    const number = this.readUnsignedInteger();
    this.skipWhitespaceAndComments();
    const generation = this.readUnsignedInteger();
    this.skipWhitespaceAndComments();
    if (!this.matchKeyword('obj')) {
      throw new MissingKeywordError(this.stream.position(), codesOf('obj'));
    }
    return PDFRef.of(number, generation);
  }

  // The body of a cross-reference table, after its "xref" keyword: subsection
  // headers restart the numbering, entry lines number on from there. A later
  // line for the same object number replaces an earlier one.
  readXrefTable() {
    const entries = new Map();
    let number = 0;
    this.skipWhitespaceAndComments();
    while (!this.stream.done() && isDigit(this.stream.peek())) {
      const first = this.readUnsignedInteger();
      this.skipWhitespaceAndComments();
      const second = this.readUnsignedInteger();
      this.skipWhitespaceAndComments();
      const kind = this.stream.peek();
      if (kind === CharCodes.n || kind === CharCodes.f) {
        this.stream.next();
        entries.set(
          number,
          kind === CharCodes.n ? { type: 'offset', offset: first, generation: second } : { type: 'free' },
        );
        number += 1;
      } else {
        number = first;
      }
      this.skipWhitespaceAndComments();
    }
    return entries;
  }
}
