import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PDFDocument, PDFRef } from 'pdf-lib';
import { readCrossReference, verifyCrossReference } from './cross-reference.js';
import {
  deflate,
  objectStreamData,
  pngPredict,
  RawPdfWriter,
  tableLines,
  tableText,
  writeOnePageDocument,
  xrefRows,
} from '../testing/pdf-raw-writer.js';
import { objectStreamCopy } from '../testing/pdf-tools.js';

const load = (bytes) => PDFDocument.load(bytes, { updateMetadata: false, throwOnInvalidObject: true });

// A one-page document with a classic table; `extend` may append to it.
function tableDocument({ trailer = '/Size 4 /Root 1 0 R', extend } = {}) {
  const writer = new RawPdfWriter();
  writeOnePageDocument(writer);
  const xref = writer.table([[0, tableLines(writer, 4)]], `<< ${trailer} >>`);
  writer.startxref(xref);
  extend?.(writer, xref);
  return { writer, xref, bytes: writer.bytes() };
}

// A one-page document whose only cross-reference section is stream object 4,
// built from the entries of `rows(offsets, streamOffset)`.
function streamDocument({ widths = [1, 2, 1], rows, entries = '', predict, filters = [2] }) {
  const writer = new RawPdfWriter();
  writeOnePageDocument(writer);
  const streamOffset = writer.offset;
  const table =
    rows ??
    ((o) => [
      [0, 0, 255],
      [1, o.get(1), 0],
      [1, o.get(2), 0],
      [1, o.get(3), 0],
      [1, streamOffset, 0],
    ]);
  let data = xrefRows(table(writer.offsets, streamOffset), widths);
  const width = widths.reduce((sum, value) => sum + value, 0);
  let parameters = '';
  if (predict) {
    data = pngPredict(data, width, filters);
    parameters = ` /DecodeParms << ${predict} >>`;
  }
  writer.stream(
    4,
    `/Type /XRef /Size 5 /W [${widths.join(' ')}] /Root 1 0 R${entries}${parameters} /Filter /FlateDecode`,
    deflate(data),
  );
  writer.startxref(streamOffset);
  return { writer, streamOffset, bytes: writer.bytes() };
}

const entryTypes = (result) => Object.fromEntries([...result.entries].map(([number, entry]) => [number, entry.type]));

describe('readCrossReference on tables', () => {
  test('reads the newest table, its trailer and every entry', () => {
    const { writer, xref, bytes } = tableDocument();
    const result = readCrossReference(bytes);
    assert.equal(result.offset, xref);
    assert.equal(result.usesXrefStream, false);
    assert.equal(result.size, 4);
    assert.equal(result.root, PDFRef.of(1));
    assert.deepEqual(result.entries.get(0), { type: 'free' });
    assert.deepEqual(result.entries.get(3), { type: 'offset', offset: writer.offsets.get(3), generation: 0 });
  });

  test('uses the last of two startxref keywords near the end', () => {
    const { xref, bytes } = tableDocument({
      extend: (writer, offset) => {
        writer.text('startxref\n3\n%%EOF\n');
        writer.startxref(offset);
      },
    });
    assert.equal(readCrossReference(bytes).offset, xref);
  });

  test('a later line for the same object in one table replaces the earlier one', () => {
    const writer = new RawPdfWriter();
    writeOnePageDocument(writer);
    const lines = tableLines(writer, 4);
    const xref = writer.table(
      [
        [0, lines],
        [2, [[77, 0, 'n']]],
      ],
      '<< /Size 4 /Root 1 0 R >>',
    );
    writer.startxref(xref);
    const result = readCrossReference(writer.bytes());
    assert.deepEqual(result.entries.get(2), { type: 'offset', offset: 77, generation: 0 });
    assert.deepEqual([...result.entries.keys()], [0, 1, 2, 3]);
  });

  test('entries of a newer section win over those its /Prev leads to', () => {
    const { bytes } = tableDocument({
      extend: (writer, previous) => {
        const update = writer.object(3, '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>');
        const xref = writer.table(
          [
            [3, [[update, 0, 'n']]],
            [5, [[0, 0, 'f']]],
          ],
          `<< /Size 6 /Root 1 0 R /Prev ${previous} >>`,
        );
        writer.startxref(xref);
      },
    });
    const result = readCrossReference(bytes);
    assert.equal(result.size, 6);
    assert.equal(result.entries.get(3).offset > result.entries.get(2).offset, true);
    assert.deepEqual([...result.entries.keys()], [3, 5, 0, 1, 2]);
  });
});

describe('readCrossReference on streams', () => {
  test('decodes /W [1 2 1] with /Predictor 12 and /Columns 4', () => {
    const { writer, streamOffset, bytes } = streamDocument({ predict: '/Predictor 12 /Columns 4' });
    const result = readCrossReference(bytes);
    assert.equal(result.usesXrefStream, true);
    assert.equal(result.offset, streamOffset);
    assert.equal(result.size, 5);
    assert.deepEqual(result.entries.get(2), { type: 'offset', offset: writer.offsets.get(2), generation: 0 });
    assert.deepEqual(result.entries.get(4), { type: 'offset', offset: streamOffset, generation: 0 });
  });

  test('with /W [0 2 1] every entry is of type 1', () => {
    // The type written in each row takes no bytes with a width of 0.
    const { writer, bytes } = streamDocument({
      widths: [0, 2, 1],
      rows: (o, self) => [
        [9, 0, 0],
        [9, o.get(1), 0],
        [9, o.get(2), 0],
        [9, o.get(3), 0],
        [9, self, 0],
      ],
    });
    const result = readCrossReference(bytes);
    assert.deepEqual(result.entries.get(0), { type: 'offset', offset: 0, generation: 0 });
    assert.deepEqual(result.entries.get(3), { type: 'offset', offset: writer.offsets.get(3), generation: 0 });
  });

  test('reads type 2 as compressed and types 0 and 3 as free', () => {
    const { bytes } = streamDocument({
      rows: (o, self) => [
        [0, 0, 0],
        [3, 9, 9],
        [2, 7, 1],
        [1, o.get(3), 0],
        [1, self, 0],
      ],
    });
    const result = readCrossReference(bytes);
    assert.deepEqual(entryTypes(result), { 0: 'free', 1: 'free', 2: 'stream', 3: 'offset', 4: 'offset' });
    assert.deepEqual(result.entries.get(2), { type: 'stream', stream: 7, index: 1 });
  });

  test('/Index [3 2 10 1] reads objects 3, 4 and 10 in that order', () => {
    const { bytes } = streamDocument({
      entries: ' /Index [3 2 10 1]',
      rows: (o, self) => [
        [1, o.get(3), 0],
        [1, self, 0],
        [0, 0, 0],
      ],
    });
    assert.deepEqual([...readCrossReference(bytes).entries.keys()], [3, 4, 10]);
  });

  const failures = [
    [
      '/W of two numbers',
      { widths: [1, 2], rows: () => [[1, 0]] },
      (s) => `the cross-reference stream at byte ${s} has /W of 2 numbers, not 3`,
    ],
    [
      '/Columns 5 for 4-byte entries',
      { predict: '/Predictor 12 /Columns 5' },
      (s) => `the cross-reference stream at byte ${s} has /Columns 5 for 4-byte entries`,
    ],
    [
      '/Predictor 2',
      { predict: '/Predictor 2 /Columns 4' },
      (s) => `the cross-reference stream at byte ${s} uses /Predictor 2, which is not supported`,
    ],
    [
      'PNG filter 5',
      { predict: '/Predictor 12 /Columns 4', filters: [0, 5] },
      (s) => `the cross-reference stream at byte ${s} uses PNG filter 5 in row 1`,
    ],
    [
      'data that ends inside an entry',
      { entries: ' /Index [0 7]' },
      (s) => `the cross-reference stream at byte ${s} ends before object 5's entry`,
    ],
    // Zero-byte entries once made /Index [0 20000000] run for a minute and end in a RangeError.
    [
      'entries of no bytes',
      { widths: [0, 0, 0], rows: () => [], entries: ' /Index [0 20000000]' },
      (s) =>
        `the cross-reference stream at byte ${s} has /W [0 0 0]: widths of 0 to 8 bytes, at least one byte in all, are needed`,
    ],
    [
      'a negative width',
      { widths: [1, -1, 2], rows: () => [], entries: ' /Index [0 20000000]' },
      (s) =>
        `the cross-reference stream at byte ${s} has /W [1 -1 2]: widths of 0 to 8 bytes, at least one byte in all, are needed`,
    ],
    [
      'a width of 9 bytes',
      { widths: [1, 9, 1], rows: () => [] },
      (s) =>
        `the cross-reference stream at byte ${s} has /W [1 9 1]: widths of 0 to 8 bytes, at least one byte in all, are needed`,
    ],
    [
      'a negative /Index',
      { entries: ' /Index [-5 2]' },
      (s) => `the cross-reference stream at byte ${s} lists 2 objects from -5`,
    ],
  ];
  for (const [what, options, message] of failures) {
    test(`refuses ${what}`, () => {
      const { streamOffset, bytes } = streamDocument(options);
      assert.throws(() => readCrossReference(bytes), { message: message(streamOffset) });
    });
  }
});

describe('readCrossReference following sections', () => {
  test('a hybrid file takes the table first, then its /XRefStm stream, then /Prev', () => {
    const writer = new RawPdfWriter();
    writeOnePageDocument(writer);
    const older = writer.table(
      [
        [0, tableLines(writer, 4)],
        [
          5,
          [
            [11, 0, 'n'],
            [12, 0, 'n'],
          ],
        ],
      ],
      '<< /Size 7 /Root 1 0 R >>',
    );
    const streamOffset = writer.offset;
    // Object 5 is in the older table and the stream, object 6 in all three.
    const rows = xrefRows(
      [
        [2, 8, 0],
        [2, 8, 1],
        [1, streamOffset, 0],
      ],
      [1, 2, 1],
    );
    writer.stream(7, '/Type /XRef /Size 8 /Index [5 3] /W [1 2 1]', rows);
    const newest = writer.table(
      [[6, [[66, 0, 'n']]]],
      `<< /Size 8 /Root 1 0 R /Prev ${older} /XRefStm ${streamOffset} >>`,
    );
    writer.startxref(newest);
    const result = readCrossReference(writer.bytes());
    assert.equal(result.usesXrefStream, false);
    assert.deepEqual(result.entries.get(6), { type: 'offset', offset: 66, generation: 0 });
    assert.deepEqual(result.entries.get(5), { type: 'stream', stream: 8, index: 0 });
    assert.deepEqual(result.entries.get(7), { type: 'offset', offset: streamOffset, generation: 0 });
    assert.deepEqual(result.entries.get(3), { type: 'offset', offset: writer.offsets.get(3), generation: 0 });
  });

  test('refuses a /Prev that points to its own section', () => {
    const writer = new RawPdfWriter();
    writeOnePageDocument(writer);
    const xref = writer.offset;
    writer.table([[0, tableLines(writer, 4)]], `<< /Size 4 /Root 1 0 R /Prev ${xref} >>`);
    writer.startxref(xref);
    assert.throws(() => readCrossReference(writer.bytes()), {
      message: `the PDF's cross-reference sections loop back to byte ${xref}`,
    });
  });

  test('refuses two sections whose /Prev point to each other', () => {
    const writer = new RawPdfWriter();
    writeOnePageDocument(writer);
    const lines = tableLines(writer, 4);
    const trailer = (previous) => `<< /Size 4 /Root 1 0 R /Prev ${String(previous).padStart(8, '0')} >>`;
    const first = writer.offset;
    const second = first + tableText([[0, lines]], trailer(0)).length;
    writer.table([[0, lines]], trailer(second));
    writer.table([[0, lines]], trailer(first));
    writer.startxref(second);
    assert.throws(() => readCrossReference(writer.bytes()), {
      message: `the PDF's cross-reference sections loop back to byte ${second}`,
    });
  });

  const failures = [
    [
      'a startxref more than 1024 bytes before the end',
      () => tableDocument({ extend: (writer) => writer.text(`%${'x'.repeat(1100)}\n`) }).bytes,
      () => 'the PDF has no startxref in its last 1024 bytes',
    ],
    [
      'a newest trailer without /Size',
      () => tableDocument({ trailer: '/Root 1 0 R' }),
      ({ xref }) => `the PDF's newest trailer, at byte ${xref}, has no /Size`,
    ],
    [
      'a section beyond the end of the file',
      () => tableDocument({ trailer: '/Size 4 /Root 1 0 R /Prev 999999' }),
      ({ bytes }) => `the PDF points to a cross-reference section at byte 999999, outside its ${bytes.length} bytes`,
    ],
    [
      'a table without trailer',
      () => {
        const writer = new RawPdfWriter();
        writeOnePageDocument(writer);
        const xref = writer.text('xref\n0 1\n0000000000 65535 f\r\n<< /Size 4 >>\n');
        writer.startxref(xref);
        return { xref, bytes: writer.bytes() };
      },
      ({ xref }) => `the cross-reference table at byte ${xref} has no trailer`,
    ],
    [
      'a section offset that holds an ordinary object',
      () => {
        const writer = new RawPdfWriter();
        writeOnePageDocument(writer);
        writer.startxref(writer.offsets.get(2));
        return { offset: writer.offsets.get(2), bytes: writer.bytes() };
      },
      ({ offset }) => `byte ${offset} holds neither a cross-reference table nor a stream`,
    ],
    [
      'a section offset where no object starts',
      () => {
        const writer = new RawPdfWriter();
        writeOnePageDocument(writer);
        writer.startxref(3);
        return writer.bytes();
      },
      () => /^the cross-reference table puts object null at byte 3, where no object starts: .+/,
    ],
  ];
  for (const [what, make, message] of failures) {
    test(`refuses ${what}`, () => {
      const made = make();
      const bytes = made instanceof Uint8Array ? made : made.bytes;
      const expected = message(made);
      assert.throws(() => readCrossReference(bytes), { message: expected });
    });
  }
});

describe('verifyCrossReference', () => {
  test('accepts what pdf-lib writes and leaves every object in place', async () => {
    const source = await PDFDocument.create();
    source.addPage();
    source.addPage();
    const bytes = await source.save({ useObjectStreams: false });
    const document = await load(bytes);
    const before = document.context.enumerateIndirectObjects().length;
    const result = verifyCrossReference(bytes, document);
    assert.equal(result.usesXrefStream, false);
    assert.equal(document.context.enumerateIndirectObjects().length, before);
  });

  test('reads objects out of the object streams of a file qpdf rewrote', async () => {
    const source = await PDFDocument.create();
    for (let page = 0; page < 3; page += 1) source.addPage().drawText(`page ${page + 1}`);
    const bytes = await objectStreamCopy(await source.save({ useObjectStreams: false }));
    const result = readCrossReference(bytes);
    assert.equal(result.usesXrefStream, true);
    assert.ok([...result.entries.values()].some((entry) => entry.type === 'stream'));
    const document = await load(bytes);
    verifyCrossReference(bytes, document);
    assert.equal(document.getPageCount(), 3);
  });

  test('removes the earlier version of an object that an update replaced', async () => {
    const { bytes } = tableDocument({
      extend: (writer, previous) => {
        const page = writer.object(3, '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>', 1);
        const xref = writer.table([[3, [[page, 1, 'n']]]], `<< /Size 4 /Root 1 0 R /Prev ${previous} >>`);
        writer.startxref(xref);
      },
    });
    const document = await load(bytes);
    const page = (generation) => document.context.lookup(PDFRef.of(3, generation));
    assert.ok(page(0) && page(1));
    verifyCrossReference(bytes, document);
    assert.equal(page(0), undefined);
    assert.match(String(page(1)), /0 0 300 300/);
  });

  test('refuses an object redefined after %%EOF without a new section', async () => {
    const { bytes } = tableDocument({
      extend: (writer) => writer.object(3, '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 999 999] >>'),
    });
    await assert.rejects(async () => verifyCrossReference(bytes, await load(bytes)), {
      message: 'the PDF holds two versions of object 3 0 R: viewers show one and the signature would cover the other',
    });
  });

  test('refuses an object hidden where pdf-lib never reads', async () => {
    const writer = new RawPdfWriter();
    writeOnePageDocument(writer);
    const streamStart = writer.offset;
    const hidden = new TextEncoder().encode('5 0 obj\n(shown by viewers only)\nendobj\n');
    writer.stream(4, '', hidden);
    const hiddenOffset = writer.bytes().indexOf(hidden[0], streamStart + 20);
    const xref = writer.table([[0, [...tableLines(writer, 5), [hiddenOffset, 0, 'n']]]], '<< /Size 6 /Root 1 0 R >>');
    writer.startxref(xref);
    const bytes = writer.bytes();
    await assert.rejects(async () => verifyCrossReference(bytes, await load(bytes)), {
      message: 'pdf-lib did not load object 5 0 R, which the cross-reference table lists',
    });
  });

  test('refuses a newest trailer whose catalog is not the one that comes last', async () => {
    const writer = new RawPdfWriter();
    writeOnePageDocument(writer);
    writer.object(4, '<< /Type /Catalog /Pages 2 0 R >>');
    const lines = tableLines(writer, 5);
    const newest = writer.table([[0, lines]], '<< /Size 5 /Root 4 0 R >>');
    writer.table([[0, lines]], '<< /Size 5 /Root 1 0 R >>');
    writer.startxref(newest);
    const bytes = writer.bytes();
    await assert.rejects(async () => verifyCrossReference(bytes, await load(bytes)), {
      message: "the PDF's newest trailer names 4 0 R as its catalog, but 1 0 R comes last in the file",
    });
  });

  const objectFailures = [
    [
      'an object outside the file',
      (writer) => [[0, [...tableLines(writer, 4), [123456, 0, 'n']]]],
      (bytes) => `the cross-reference table puts object 4 0 R at byte 123456, outside the PDF's ${bytes.length} bytes`,
    ],
    [
      'an offset where another object starts',
      (writer) => [[0, [...tableLines(writer, 4), [writer.offsets.get(2), 0, 'n']]]],
      (_, writer) =>
        `the cross-reference table puts object 4 0 R at byte ${writer.offsets.get(2)}, where object 2 0 R starts`,
    ],
    [
      'an offset where no object starts',
      (writer) => [[0, [...tableLines(writer, 4), [5, 0, 'n']]]],
      () => /^the cross-reference table puts object 4 0 R at byte 5, where no object starts: /,
    ],
  ];
  for (const [what, subsections, message] of objectFailures) {
    test(`refuses ${what}`, async () => {
      const writer = new RawPdfWriter();
      writeOnePageDocument(writer);
      writer.object(4, '(four)');
      const xref = writer.table(subsections(writer), '<< /Size 5 /Root 1 0 R >>');
      writer.startxref(xref);
      const bytes = writer.bytes();
      const expected = message(bytes, writer);
      await assert.rejects(async () => verifyCrossReference(bytes, await load(bytes)), { message: expected });
    });
  }

  // Objects 1 to 3 in object stream 4 as listed by `rows`, the stream
  // section itself being object 5.
  async function compressedDocument(rows, objectStreamType = 'ObjStm') {
    const writer = new RawPdfWriter();
    const members = objectStreamData(1, [
      '<< /Type /Catalog /Pages 2 0 R >>',
      '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>',
    ]);
    writer.stream(4, `/Type /${objectStreamType} ${members.entries}`, members.data);
    const streamOffset = writer.offset;
    const data = xrefRows(rows(writer.offsets.get(4), streamOffset), [1, 2, 1]);
    writer.stream(5, '/Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R', data);
    writer.startxref(streamOffset);
    return writer.bytes();
  }

  test('reads compressed objects and keeps the structure streams out of the comparison', async () => {
    const bytes = await compressedDocument((objectStream, self) => [
      [0, 0, 255],
      [2, 4, 0],
      [2, 4, 1],
      [2, 4, 2],
      [1, objectStream, 0],
      [1, self, 0],
    ]);
    const document = await load(bytes);
    verifyCrossReference(bytes, document);
    assert.equal(document.getPageCount(), 1);
  });

  const compressedFailures = [
    [
      'a compressed object whose object stream is listed as free',
      (objectStream, self) => [
        [0, 0, 255],
        [2, 4, 0],
        [2, 4, 1],
        [2, 4, 2],
        [0, 0, 0],
        [1, self, 0],
      ],
      'ObjStm',
      'object stream 4, which holds object 1, is not in the PDF',
    ],
    [
      'an object stream that lists another object at the index',
      (objectStream, self) => [
        [0, 0, 255],
        [2, 4, 0],
        [2, 4, 2],
        [2, 4, 1],
        [1, objectStream, 0],
        [1, self, 0],
      ],
      'ObjStm',
      'object stream 4 holds object 3 at index 2, not object 2',
    ],
    [
      'an index past the end of the object stream',
      (objectStream, self) => [
        [0, 0, 255],
        [2, 4, 0],
        [2, 4, 1],
        [2, 4, 7],
        [1, objectStream, 0],
        [1, self, 0],
      ],
      'ObjStm',
      'object stream 4 holds object undefined at index 7, not object 3',
    ],
    [
      'an object stream that is not one',
      (objectStream, self) => [
        [0, 0, 255],
        [2, 4, 0],
        [2, 4, 1],
        [2, 4, 2],
        [1, objectStream, 0],
        [1, self, 0],
      ],
      'Other',
      'object 4, which should hold object 1, is not an object stream',
    ],
  ];
  for (const [what, rows, type, message] of compressedFailures) {
    test(`refuses ${what}`, async () => {
      const bytes = await compressedDocument(rows, type);
      // pdf-lib does not unpack a stream that is not an object stream, so the
      // check is run against an empty document there.
      const document = type === 'ObjStm' ? await load(bytes) : await PDFDocument.create();
      if (type !== 'ObjStm') document.context.trailerInfo.Root = PDFRef.of(1);
      assert.throws(() => verifyCrossReference(bytes, document), { message });
    });
  }
});
