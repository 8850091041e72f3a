import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PDFDict, PDFName, PDFRawStream } from 'pdf-lib';
import { readCrossReference } from './cross-reference.js';
import { groupSubsections, snapshotObjects, writeIncrementalUpdate } from './incremental-writer.js';
import { loadPdf, openForUpdate } from './pdf-document.js';
import { prepareSignature } from './prepare-signature.js';
import {
  encryptedPdf,
  hybridPdf,
  objectStreamPdf,
  signedFieldPdf,
  textPdf,
  updatedPdf,
} from '../testing/pdf-fixtures.js';
import { RawPdfWriter } from '../testing/pdf-raw-writer.js';
import { objectStreamCopy } from '../testing/pdf-tools.js';

const SIGNED_AT = new Date('2027-03-05T09:30:00Z');
const text = (bytes) => Buffer.from(bytes).toString('latin1');
const stamp = (pageIndex) => [{ pageIndex, rect: [50, 50, 270, 106] }];

// The objects an update appended, by number, with their text.
function appendedObjects(update) {
  return new Map(
    [...update.matchAll(/(\d+) (\d+) obj\n([\s\S]*?)\nendobj\n/g)].map((match) => [Number(match[1]), match[3]]),
  );
}

async function signedUpdate(input, stamps = stamp(0)) {
  const prepared = await prepareSignature(input, 'ANA', SIGNED_AT, stamps);
  assert.equal(prepared.newBytesStart, input.length);
  assert.deepEqual(prepared.bytes.subarray(0, input.length), input);
  return { ...prepared, update: text(prepared.bytes.subarray(input.length)) };
}

describe('groupSubsections', () => {
  test('runs of consecutive object numbers', () => {
    const runs = groupSubsections([1, 2, 3, 5, 6, 9].map((number) => ({ number })));
    assert.deepEqual(
      runs.map((run) => [run.first, run.entries.length]),
      [
        [1, 3],
        [5, 2],
        [9, 1],
      ],
    );
  });
});

describe('writeIncrementalUpdate', () => {
  test('appends a classic table with 20-byte lines after a file whose newest section is a table', async () => {
    const input = await signedFieldPdf();
    const before = readCrossReference(input);
    const { bytes, update } = await signedUpdate(input);
    const [, table, trailer] = update.match(/\nxref\n([\s\S]*?)trailer\n(<<.*>>)\nstartxref\n(\d+)\n%%EOF\n$/);
    for (const line of table.split('\n').filter((row) => row.includes('\r'))) {
      assert.match(`${line}\n`, /^\d{10} \d{5} n\r\n$/);
    }
    // Four new objects: the font, the appearance, the signature and its field.
    assert.equal(trailer, `<< /Size ${before.size + 4} /Root ${before.root} /Info 3 0 R /Prev ${before.offset} >>`);
    const after = readCrossReference(bytes);
    assert.equal(after.usesXrefStream, false);
    for (const [number] of appendedObjects(update)) {
      assert.match(text(bytes.subarray(after.entries.get(number).offset)), new RegExp(`^${number} 0 obj\n`));
    }
    await loadPdf(bytes);
  });

  test('appends a cross-reference stream with /W [1 4 2] after a file whose newest section is a stream', async () => {
    const input = await objectStreamCopy(await signedFieldPdf());
    const before = readCrossReference(input);
    const { bytes, update } = await signedUpdate(input);
    const [, number, dictionary] = update.match(
      /(\d+) 0 obj\n(<< \/Type \/XRef [^\n]*>>)\nstream\n[\s\S]*\nendstream\nendobj\nstartxref\n\d+\n%%EOF\n$/,
    );
    assert.match(dictionary, /\/W \[1 4 2\]/);
    assert.match(
      dictionary,
      new RegExp(
        `/Root ${before.root} /Info \\d+ 0 R /ID \\[ <[0-9a-f]{32}> <[0-9a-f]{32}> \\] /Prev ${before.offset} `,
      ),
    );
    const after = readCrossReference(bytes);
    assert.equal(after.usesXrefStream, true);
    assert.equal(after.size, Number(number) + 1);
    assert.deepEqual(after.entries.get(Number(number)), { type: 'offset', offset: after.offset, generation: 0 });
    await loadPdf(bytes);
  });

  test('rewrites an indirect /Annots array and leaves the page dictionary alone', async () => {
    const input = await signedFieldPdf();
    const { document } = await loadPdf(input);
    const page = document.getPage(1);
    const annots = page.node.get(PDFName.Annots);
    const { update } = await signedUpdate(input, stamp(1));
    const appended = appendedObjects(update);
    assert.equal(appended.has(page.ref.objectNumber), false);
    assert.match(appended.get(annots.objectNumber), /^\[ \d+ 0 R \]$/);
  });

  test('numbers new objects from the newest /Size even when the highest objects are free', async () => {
    const signed = await signedFieldPdf();
    const { size, offset, root } = readCrossReference(signed);
    const update = new RawPdfWriter('\n');
    const free = Array.from({ length: 5 }, () => [0, 0, 'f']);
    const xref = signed.length + update.offset;
    update.table([[size, free]], `<< /Size ${size + 5} /Root ${root} /Prev ${offset} >>`);
    update.startxref(xref);
    const input = new Uint8Array([...signed, ...update.bytes()]);
    const { update: appended } = await signedUpdate(input);
    const added = [...appendedObjects(appended).keys()].filter((number) => number >= size);
    assert.ok(added.length >= 4);
    assert.ok(
      added.every((number) => number >= size + 5),
      `new objects ${added}`,
    );
  });

  test('refuses to rewrite a stream of the signed PDF', async () => {
    const { document, crossReference } = await loadPdf(await signedFieldPdf());
    const snapshot = snapshotObjects(document, crossReference);
    const [ref, stream] = document.context
      .enumerateIndirectObjects()
      .find(([, object]) => object instanceof PDFRawStream);
    stream.dict.set(PDFName.of('Changed'), PDFName.of('Yes'));
    assert.throws(() => writeIncrementalUpdate(new Uint8Array(10), document, snapshot), {
      message: `signing would rewrite stream ${ref} of the signed PDF`,
    });
  });

  test('refuses a signed PDF whose trailer names /Encrypt', async () => {
    const signed = await signedFieldPdf();
    const { offset, size, root } = readCrossReference(signed);
    const update = new RawPdfWriter('\n');
    const xref = signed.length + update.offset;
    update.text(`xref\ntrailer\n<< /Size ${size} /Root ${root} /Encrypt ${size + 40} 0 R /Prev ${offset} >>\n`);
    update.startxref(xref);
    const input = new Uint8Array([...signed, ...update.bytes()]);
    await assert.rejects(prepareSignature(input, 'ANA', SIGNED_AT), {
      message: 'the signed PDF is encrypted, which is not supported',
    });
  });
});

describe('an update of a document read on demand', () => {
  // Changes made after the snapshot, reading objects the snapshot has not seen: the catalog gets
  // a new entry, the last page a new annotation, the form nothing (only read).
  function change(document) {
    const { context } = document;
    const note = context.register(context.obj({ Type: 'Annot', Subtype: 'Text', Rect: [0, 0, 10, 10] }));
    const page = document.getPage(document.getPageCount() - 1);
    page.node.set(PDFName.of('Annots'), context.obj([note]));
    document.catalog.set(PDFName.of('Added'), context.obj({ Count: 1 }));
    document.catalog.lookupMaybe(PDFName.of('AcroForm'), PDFDict)?.lookup(PDFName.of('Fields'));
  }

  const cases = [
    ['a signed PDF', async () => signedFieldPdf()],
    ['a PDF in object streams', async () => objectStreamPdf(3)],
    ['a hybrid-reference PDF', async () => hybridPdf()],
    ['a PDF with an update', async () => updatedPdf()],
    ['a PDF signed twice', async () => (await signedUpdate(await signedFieldPdf(), stamp(0))).bytes],
  ];
  for (const [name, make] of cases) {
    test(`appends what an update of the whole loaded document appends: ${name}`, async () => {
      const input = await make();
      const whole = await loadPdf(input);
      const wholeSnapshot = snapshotObjects(whole.document, whole.crossReference);
      change(whole.document);
      const expected = writeIncrementalUpdate(input, whole.document, wholeSnapshot);

      const onDemand = openForUpdate(input);
      const snapshot = snapshotObjects(onDemand.document, onDemand.crossReference, onDemand.formsAsRead);
      change(onDemand.document);
      const update = writeIncrementalUpdate(input, onDemand.document, snapshot);
      assert.equal(text(update.subarray(input.length)), text(expected.subarray(input.length)));
    });
  }

  test('reads the page tree, never a page’s contents', async () => {
    const input = await textPdf(40);
    const { document } = openForUpdate(input);
    assert.equal(document.getPageCount(), 40);
    const read = document.context.enumerateIndirectObjects();
    assert.deepEqual(
      read.filter(([, object]) => object instanceof PDFRawStream),
      [],
    );
  });

  test('refuses an encrypted PDF as loading does', async () => {
    const input = await encryptedPdf();
    assert.throws(() => openForUpdate(input), /is encrypted/);
  });
});
