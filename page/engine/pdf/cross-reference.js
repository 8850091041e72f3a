import { PDFArray, PDFContext, PDFName, PDFNumber, PDFRawStream, PDFRef } from 'pdf-lib';
import { decodeBounded } from './bounded-decode.js';
import { bytesToText } from './byte-text.js';
import { canonicalForm, sameCanonicalForm } from './canonical-form.js';
import { loadedFromObjectStream, loadedFromOffset, PositionedParser } from './pdf-lib/index.js';
import { undoPngPredictor } from './png-predictor.js';

// A viewer takes every object from where the cross-reference data points,
// starting at the last startxref; pdf-lib reads the file front to back. This
// module reads the cross-reference data the viewer's way and checks that the
// two readings agree, so that a signature never covers something other than
// what is shown.

const STARTXREF_WINDOW = 1024;
// Offsets beyond 8 bytes cannot occur in a file that fits in memory.
const WIDEST_FIELD = 8;
const STARTXREF = /startxref[\0\t\n\f\r ]+(\d+)/g;

const isStreamOfType = (object, type) =>
  object instanceof PDFRawStream && object.dict.get(PDFName.of('Type')) === PDFName.of(type);

const numericEntry = (dictionary, key) => {
  const value = dictionary.get(PDFName.of(key));
  return value instanceof PDFNumber ? value.asNumber() : undefined;
};

function isOffsetInside(offset, bytes) {
  return Number.isInteger(offset) && offset >= 0 && offset < bytes.length;
}

export function readObjectAt(bytes, offset, expected, context) {
  const object = expected ? String(expected) : 'null';
  if (!isOffsetInside(offset, bytes)) {
    throw new Error(
      `the cross-reference table puts object ${object} at byte ${offset}, outside the PDF's ${bytes.length} bytes`,
    );
  }
  const parser = new PositionedParser(bytes, context, offset);
  let found;
  try {
    found = parser.readIndirectObjectHeader();
  } catch (error) {
    throw new Error(
      `the cross-reference table puts object ${object} at byte ${offset}, where no object starts: ${error.message}`,
    );
  }
  if (expected && found !== expected) {
    throw new Error(`the cross-reference table puts object ${object} at byte ${offset}, where object ${found} starts`);
  }
  parser.skipWhitespaceAndComments();
  return parser.readObject();
}

function fieldAt(data, start, width) {
  let value = 0;
  for (let index = 0; index < width; index += 1) value = value * 256 + data[start + index];
  return value;
}

export function readXrefStreamEntries(stream, offset) {
  const { dict } = stream;
  const widthsArray = dict.lookup(PDFName.of('W'), PDFArray);
  if (widthsArray.size() !== 3) {
    throw new Error(`the cross-reference stream at byte ${offset} has /W of ${widthsArray.size()} numbers, not 3`);
  }
  const widths = [0, 1, 2].map((index) => widthsArray.lookup(index, PDFNumber).asNumber());
  const entryWidth = widths[0] + widths[1] + widths[2];
  // Entries of no bytes would let /Size or /Index alone run the loop below for billions of objects.
  if (!widths.every((width) => Number.isInteger(width) && width >= 0 && width <= WIDEST_FIELD) || entryWidth === 0) {
    throw new Error(
      `the cross-reference stream at byte ${offset} has /W [${widths.join(' ')}]: ` +
        `widths of 0 to ${WIDEST_FIELD} bytes, at least one byte in all, are needed`,
    );
  }

  const size = dict.lookup(PDFName.of('Size'), PDFNumber).asNumber();
  const index = dict.lookupMaybe(PDFName.of('Index'), PDFArray);
  const runs = [];
  if (index) {
    for (let position = 0; position + 1 < index.size(); position += 2) {
      runs.push([index.lookup(position, PDFNumber).asNumber(), index.lookup(position + 1, PDFNumber).asNumber()]);
    }
  } else {
    runs.push([0, size]);
  }
  for (const [first, count] of runs) {
    if (!(Number.isInteger(first) && first >= 0 && Number.isInteger(count) && count >= 0)) {
      throw new Error(`the cross-reference stream at byte ${offset} lists ${count} objects from ${first}`);
    }
  }

  const data = undoPngPredictor(
    decodeBounded(stream, `the cross-reference stream at byte ${offset}`),
    dict,
    entryWidth,
    offset,
  );

  const entries = new Map();
  let position = 0;
  for (const [first, count] of runs) {
    for (let number = first; number < first + count; number += 1) {
      if (data.length - position < entryWidth) {
        throw new Error(`the cross-reference stream at byte ${offset} ends before object ${number}'s entry`);
      }
      const type = widths[0] === 0 ? 1 : fieldAt(data, position, widths[0]);
      const second = fieldAt(data, position + widths[0], widths[1]);
      const third = fieldAt(data, position + widths[0] + widths[1], widths[2]);
      position += entryWidth;
      if (type === 1) entries.set(number, { type: 'offset', offset: second, generation: third });
      else if (type === 2) entries.set(number, { type: 'stream', stream: second, index: third });
      else entries.set(number, { type: 'free' });
    }
  }
  return entries;
}

export function readXrefSection(bytes, offset) {
  if (!isOffsetInside(offset, bytes)) {
    throw new Error(`the PDF points to a cross-reference section at byte ${offset}, outside its ${bytes.length} bytes`);
  }
  const context = PDFContext.create();
  const parser = new PositionedParser(bytes, context, offset);
  parser.skipWhitespaceAndComments();
  if (parser.matchKeyword('xref')) {
    const entries = parser.readXrefTable();
    parser.skipWhitespaceAndComments();
    if (!parser.matchKeyword('trailer')) {
      throw new Error(`the cross-reference table at byte ${offset} has no trailer`);
    }
    parser.skipWhitespaceAndComments();
    return { isStream: false, dictionary: parser.readDictionary(), entries };
  }
  const object = readObjectAt(bytes, offset, null, context);
  if (!isStreamOfType(object, 'XRef')) {
    throw new Error(`byte ${offset} holds neither a cross-reference table nor a stream`);
  }
  return { isStream: true, dictionary: object.dict, entries: readXrefStreamEntries(object, offset) };
}

function lastStartxref(bytes) {
  const tail = bytesToText(bytes.subarray(Math.max(0, bytes.length - STARTXREF_WINDOW)));
  let offset;
  for (const match of tail.matchAll(STARTXREF)) offset = Number(match[1]);
  if (offset === undefined) throw new Error('the PDF has no startxref in its last 1024 bytes');
  return offset;
}

const TRAILER_KEYS = ['Root', 'Info', 'ID', 'Encrypt'];

export function readCrossReference(bytes) {
  const offset = lastStartxref(bytes);
  const queue = [offset];
  const visited = new Set();
  const entries = new Map();
  // The trailer's entries as the file's readers take them: the newest section's, or where it has
  // none, the newest earlier one's.
  const trailer = {};
  let newest;
  while (queue.length > 0) {
    const sectionOffset = queue.shift();
    if (visited.has(sectionOffset)) {
      throw new Error(`the PDF's cross-reference sections loop back to byte ${sectionOffset}`);
    }
    visited.add(sectionOffset);
    const section = readXrefSection(bytes, sectionOffset);
    if (sectionOffset === offset) newest = section;
    for (const [number, entry] of section.entries) {
      if (!entries.has(number)) entries.set(number, entry);
    }
    for (const key of TRAILER_KEYS) trailer[key] ??= section.dictionary.get(PDFName.of(key));
    const xrefStream = numericEntry(section.dictionary, 'XRefStm');
    if (xrefStream !== undefined) queue.push(xrefStream);
    const previous = numericEntry(section.dictionary, 'Prev');
    if (previous !== undefined) queue.push(previous);
  }
  const size = numericEntry(newest.dictionary, 'Size');
  if (size === undefined) throw new Error(`the PDF's newest trailer, at byte ${offset}, has no /Size`);
  return {
    offset,
    usesXrefStream: newest.isStream,
    size,
    root: newest.dictionary.get(PDFName.of('Root')),
    trailer,
    entries,
  };
}

export function readCompressedObject(bytes, entries, entry, number, context, cache) {
  let objectStream = cache.get(entry.stream);
  if (!objectStream) {
    const own = entries.get(entry.stream);
    if (!own || own.type !== 'offset') {
      throw new Error(`object stream ${entry.stream}, which holds object ${number}, is not in the PDF`);
    }
    const stream = readObjectAt(bytes, own.offset, PDFRef.of(entry.stream, own.generation), context);
    if (!isStreamOfType(stream, 'ObjStm')) {
      throw new Error(`object ${entry.stream}, which should hold object ${number}, is not an object stream`);
    }
    const count = stream.dict.lookup(PDFName.of('N'), PDFNumber).asNumber();
    const first = stream.dict.lookup(PDFName.of('First'), PDFNumber).asNumber();
    const parser = new PositionedParser(decodeBounded(stream, `object stream ${entry.stream}`), context);
    const pairs = [];
    for (let pair = 0; pair < count; pair += 1) {
      parser.skipWhitespaceAndComments();
      const objectNumber = parser.readUnsignedInteger();
      parser.skipWhitespaceAndComments();
      pairs.push({ number: objectNumber, position: first + parser.readUnsignedInteger() });
    }
    objectStream = { parser, pairs };
    cache.set(entry.stream, objectStream);
  }
  const pair = objectStream.pairs[entry.index];
  if (!pair || pair.number !== number) {
    throw new Error(
      `object stream ${entry.stream} holds object ${pair?.number} at index ${entry.index}, not object ${number}`,
    );
  }
  objectStream.parser.moveTo(pair.position);
  return objectStream.parser.readObject();
}

function loadedFromListedStream(context, ref, entry, entries) {
  const own = entries.get(entry.stream);
  return (
    own?.type === 'offset' &&
    loadedFromObjectStream(context, ref, PDFRef.of(entry.stream, own.generation), entry.index, own.offset)
  );
}

// Checks every object that the cross-reference data lists against the one
// pdf-lib loaded, then removes from the loaded document what no section lists
// (earlier revisions, objects appended without a section).
export function verifyCrossReference(bytes, document) {
  const { crossReference, unlisted } = compareReadings(bytes, document);
  for (const ref of unlisted) document.context.delete(ref);
  return crossReference;
}

// Whether a viewer reading `bytes` meets exactly the objects pdf-lib loaded from them: every
// listed object the same, and none loaded that no section lists. The document is left as it is.
export function readsAsLoaded(bytes, document) {
  try {
    return compareReadings(bytes, document).unlisted.length === 0;
  } catch {
    return false;
  }
}

function compareReadings(bytes, document) {
  const crossReference = readCrossReference(bytes);
  const { context } = document;
  const root = String(crossReference.root);
  const catalog = String(context.trailerInfo.Root);
  if (root !== catalog) {
    throw new Error(`the PDF's newest trailer names ${root} as its catalog, but ${catalog} comes last in the file`);
  }

  const readingContext = PDFContext.create();
  const objectStreams = new Map();
  const listed = new Set();
  for (const [number, entry] of crossReference.entries) {
    if (entry.type === 'free') continue;
    const ref = PDFRef.of(number, entry.type === 'offset' ? entry.generation : 0);
    const loadedThere =
      entry.type === 'offset'
        ? loadedFromOffset(context, ref, entry.offset)
        : loadedFromListedStream(context, ref, entry, crossReference.entries);
    if (loadedThere) {
      listed.add(ref);
      continue;
    }
    const object =
      entry.type === 'offset'
        ? readObjectAt(bytes, entry.offset, ref, readingContext)
        : readCompressedObject(bytes, crossReference.entries, entry, number, readingContext, objectStreams);
    if (isStreamOfType(object, 'XRef') || isStreamOfType(object, 'ObjStm')) continue;
    listed.add(ref);
    const loaded = context.lookup(ref);
    if (loaded === undefined) {
      throw new Error(`pdf-lib did not load object ${ref}, which the cross-reference table lists`);
    }
    if (!sameCanonicalForm(canonicalForm(loaded), canonicalForm(object))) {
      throw new Error(
        `the PDF holds two versions of object ${ref}: viewers show one and the signature would cover the other`,
      );
    }
  }

  const unlisted = context
    .enumerateIndirectObjects()
    .map(([ref]) => ref)
    .filter((ref) => !listed.has(ref));
  return { crossReference, unlisted };
}
