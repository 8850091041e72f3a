// PDFs built to make a signature cover something other than what a viewer shows: objects
// redefined after the end, revisions that swap a page or the catalog through object streams,
// cross-reference chains that loop or point into an object, hybrid files whose two kinds of
// cross-reference data disagree, object streams that hold one number twice, and signature fields
// placed to confuse the next signature. Each starts from a small two-page document whose object
// numbers are fixed, so that the doctored revisions can name them.

import { RawPdfWriter, xrefRows } from './pdf-raw-writer.js';
import { concatBytes } from '../bytes.js';

export const PAGE_TEXTS = ['First page as drawn', 'Second page as drawn'];
export const REPLACEMENT_TEXT = 'Replacement text';

const latin1 = (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).toString('latin1');
const contentFor = (text) => new TextEncoder().encode(`BT /F1 24 Tf 72 720 Td (${text}) Tj ET`);

// 1 catalog, 2 page tree, 3 and 5 pages, 4 and 6 their contents, 7 the font.
export const BASE = { catalog: 1, pages: 2, firstPage: 3, firstContent: 4, secondPage: 5, secondContent: 6, font: 7 };
const pageBody = (contents, extra = '') =>
  `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 7 0 R >> >> /Contents ${contents} 0 R${extra} >>`;

export function basePdf({ firstPageExtra = '', secondPageExtra = '', catalogExtra = '', objects = [] } = {}) {
  const writer = new RawPdfWriter();
  writer.object(1, `<< /Type /Catalog /Pages 2 0 R${catalogExtra} >>`);
  writer.object(2, '<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>');
  writer.object(3, pageBody(4, firstPageExtra));
  writer.stream(4, '', contentFor(PAGE_TEXTS[0]));
  writer.object(5, pageBody(6, secondPageExtra));
  writer.stream(6, '', contentFor(PAGE_TEXTS[1]));
  writer.object(7, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  for (const [number, body] of objects) writer.object(number, body);
  const count = 8 + objects.length;
  const rows = [
    [0, [[0, 65535, 'f'], ...Array.from({ length: count - 1 }, (_, index) => [writer.offsets.get(index + 1), 0, 'n'])]],
  ];
  writer.startxref(writer.table(rows, `<< /Size ${count} /Root 1 0 R >>`));
  return writer.bytes();
}

export function lastStartxref(bytes) {
  const matches = [...latin1(bytes.subarray(-1024)).matchAll(/startxref\s+(\d+)/g)];
  return Number(matches[matches.length - 1][1]);
}

export function newestSize(bytes) {
  const matches = [...latin1(bytes).matchAll(/\/Size (\d+)/g)];
  return Math.max(...matches.map((match) => Number(match[1])));
}

// An update written after `bytes` by `write(writer, at)`, where `at(offset)` turns the writer's
// offsets into the file's; `write` returns the offset of its cross-reference section.
export function appendRevision(bytes, write) {
  const writer = new RawPdfWriter('\n');
  const at = (offset) => bytes.length + offset;
  const xref = write(writer, at);
  writer.startxref(xref);
  return concatBytes(bytes, writer.bytes());
}

// A revision with a classic table that lists the given objects; `prev` may be a function of the
// table's own offset.
export function appendTableRevision(bytes, objects, { trailerExtra = '', prev = lastStartxref(bytes) } = {}) {
  const size = Math.max(newestSize(bytes), ...objects.map(([number]) => number + 1));
  return appendRevision(bytes, (writer, at) => {
    const rows = objects.map(([number, body]) =>
      body instanceof Uint8Array
        ? [number, [[at(writer.stream(number, '', body)), 0, 'n']]]
        : [number, [[at(writer.object(number, body)), 0, 'n']]],
    );
    const own = at(writer.offset);
    const previous = typeof prev === 'function' ? prev(own) : prev;
    return at(writer.table(rows, `<< /Size ${size} /Root 1 0 R /Prev ${previous}${trailerExtra} >>`));
  });
}

// Text appended after the last %%EOF with no section that lists it.
export function appendWithoutSection(bytes, number, body) {
  return concatBytes(bytes, new TextEncoder().encode(`${number} 0 obj\n${body}\nendobj\n`));
}

// The data of an object stream holding [number, body] pairs in the order given, numbers repeated
// as they come.
function packObjects(objects) {
  let body = '';
  const pairs = objects.map(([number, text]) => {
    const pair = `${number} ${body.length}`;
    body += `${text}\n`;
    return pair;
  });
  const header = `${pairs.join(' ')}\n`;
  return { data: new TextEncoder().encode(header + body), first: header.length };
}

// A revision whose cross-reference stream puts `objects` into a new object stream; `listedIndex`
// maps an object number to the index the stream's entry names (its own position by default).
export function appendObjectStreamRevision(bytes, objects, { listedIndex = {}, extra = [] } = {}) {
  const size = newestSize(bytes);
  const streamNumber = size;
  const xrefNumber = size + 1;
  return appendRevision(bytes, (writer, at) => {
    const { data, first } = packObjects(objects);
    const streamOffset = at(writer.stream(streamNumber, `/Type /ObjStm /N ${objects.length} /First ${first}`, data));
    const extraRows = extra.map(([number, body]) => [number, at(writer.object(number, body))]);
    const xrefOffset = at(writer.offset);
    const listed = [...new Set(objects.map(([number]) => number))];
    const entries = [
      ...listed.map((number) => [
        number,
        [2, streamNumber, listedIndex[number] ?? objects.findIndex(([n]) => n === number)],
      ]),
      ...extraRows.map(([number, offset]) => [number, [1, offset, 0]]),
      [streamNumber, [1, streamOffset, 0]],
      [xrefNumber, [1, xrefOffset, 0]],
    ].sort((a, b) => a[0] - b[0]);
    const index = entries.map(([number]) => `${number} 1`).join(' ');
    writer.stream(
      xrefNumber,
      `/Type /XRef /Size ${xrefNumber + 1} /Index [${index}] /W [1 4 2] /Root 1 0 R /Prev ${lastStartxref(bytes)}`,
      xrefRows(
        entries.map(([, row]) => row),
        [1, 4, 2],
      ),
    );
    return xrefOffset;
  });
}

// A hybrid revision: a classic table listing `tableObjects`, whose trailer names with /XRefStm a
// cross-reference stream listing `streamObjects`. Bodies are written in the order given by
// `written`: [[key, number, body]], and each list maps numbers to keys.
export function appendHybridRevision(bytes, { written, table, stream, tableRoot = '1 0 R', streamRoot = '1 0 R' }) {
  const size = Math.max(newestSize(bytes), ...written.map(([, number]) => number + 1));
  const xrefNumber = size;
  return appendRevision(bytes, (writer, at) => {
    const offsets = new Map(written.map(([key, number, body]) => [key, at(writer.object(number, body))]));
    const streamOffset = at(writer.offset);
    const streamEntries = [
      ...stream.map(([number, key]) => [number, [1, offsets.get(key), 0]]),
      [xrefNumber, [1, streamOffset, 0]],
    ];
    streamEntries.sort((a, b) => a[0] - b[0]);
    writer.stream(
      xrefNumber,
      `/Type /XRef /Size ${xrefNumber + 1} /Index [${streamEntries.map(([n]) => `${n} 1`).join(' ')}] /W [1 4 2] /Root ${streamRoot}`,
      xrefRows(
        streamEntries.map(([, row]) => row),
        [1, 4, 2],
      ),
    );
    const rows = table.map(([number, key]) => [number, [[offsets.get(key), 0, 'n']]]);
    return at(
      writer.table(
        rows,
        `<< /Size ${xrefNumber + 1} /Root ${tableRoot} /Prev ${lastStartxref(bytes)} /XRefStm ${streamOffset} >>`,
      ),
    );
  });
}

export { contentFor, pageBody };
