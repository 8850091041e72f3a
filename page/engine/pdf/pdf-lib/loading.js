import { PDFDocument, PDFName, PDFObjectStreamParser, PDFParser, PDFRawStream, PDFXRefStreamParser } from 'pdf-lib';
import { decodeBounded } from '../bounded-decode.js';
import { recordOrigins } from './load-origins.js';

// Bounds on what pdf-lib's front-to-back reading may cost, as [owner, member, replacement].
export function loadingBounds() {
  const parseObjectStream = PDFObjectStreamParser.forStream;
  return [
    // pdf-lib reads every entry of each cross-reference stream it meets, only to throw them away:
    // it takes objects front to back. A stream whose /Index or /Size claims millions of entries
    // kept that loop (and pdf-lib's cache of references) going for minutes. The entries are read
    // by the engine's own reader, within bounds; pdf-lib still takes the stream's trailer entries.
    [PDFXRefStreamParser.prototype, 'parseEntries', () => []],
    // pdf-lib decodes every object stream whole before it parses it; it gets the data decoded
    // within bounds instead.
    [
      PDFObjectStreamParser,
      'forStream',
      (stream, shouldWaitForTick) => {
        const decoded = decodeBounded(stream, 'an object stream');
        const dict = stream.dict.clone();
        dict.delete(PDFName.of('Filter'));
        dict.delete(PDFName.of('DecodeParms'));
        return parseObjectStream(PDFRawStream.of(dict, decoded), shouldWaitForTick);
      },
    ],
  ];
}

// Stream data is taken as a view of the given bytes instead of a copy, so that a large scan is
// held once.
export function sliceAsViews(byteStream, bytes) {
  byteStream.slice = (start, end) => bytes.subarray(start, end);
}

// pdf-lib's loading, front to back, with these options: no producer or modification date is
// written, an invalid object fails the loading instead of being skipped, and encrypted files are
// refused. Where each object was found is recorded (load-origins.js).
export async function loadFrontToBack(bytes) {
  const parser = PDFParser.forBytesWithOptions(bytes, Infinity, true, false);
  sliceAsViews(parser.bytes, bytes);
  recordOrigins(parser);
  const context = await parser.parseDocument();
  return new PDFDocument(context, false, false);
}

// Points a stream read from one array at the same data in another, so that the first can be let go.
export function moveStreamData(stream, data) {
  stream.contents = data;
}
