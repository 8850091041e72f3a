import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { PDFDocument, PDFRef } from 'pdf-lib';
import { countSignatures, loadPdf, preparePdf } from './pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import {
  emptySignatureFieldsPdf,
  encryptedPdf,
  objectStreamPdf,
  redefinedAfterEofPdf,
  textPdf,
  updatedPdf,
} from '../testing/pdf-fixtures.js';
import {
  objectStreamData,
  RawPdfWriter,
  tableLines,
  writeOnePageDocument,
  xrefRows,
} from '../testing/pdf-raw-writer.js';
import { softwareSigner } from '../testing/software-signer.js';

const text = (bytes) => Buffer.from(bytes).toString('latin1');
const count = (bytes, word) => text(bytes).split(word).length - 1;

function assertOneRevision(bytes) {
  assert.match(text(bytes), /^%PDF-1\.7\n%[\x80-\xff]+\n/);
  assert.equal(count(bytes, 'startxref'), 1);
  assert.equal(count(bytes, '%%EOF'), 1);
  assert.equal(count(bytes, '\nxref\n'), 1);
  assert.equal(count(bytes, '/ObjStm'), 0);
  assert.equal(count(bytes, '/XRef'), 0);
}

let signed;
before(async () => {
  signed = (await signPdf(await preparePdf(await textPdf(2)), softwareSigner())).pdf;
});

// The font object of a one-page text PDF renamed in place, as a damaged file may name it.
async function withFontObjectAs(name) {
  const text = Buffer.from(await textPdf(1)).toString('latin1');
  return Uint8Array.from(
    Buffer.from(text.replaceAll('\n4 0 obj', `\n${name} obj`).replaceAll(' 4 0 R', ` ${name} R`), 'latin1'),
  );
}

describe('preparePdf', () => {
  // pdf-lib would write each of these into a cross-reference table that loses objects from there on.
  const unwritable = [
    [
      'a generation above five digits',
      '4 70000',
      'object 4 70000 R has a generation above 65535, which no cross-reference table holds',
    ],
    [
      'a number above the largest',
      '8388608 0',
      'object 8388608 0 R has a number above 8388607, the largest a PDF may use',
    ],
    ['the number 0', '0 1', /^the cross-reference table puts object 4 0 R at byte \d+, where object 0 1 R starts$/],
  ];
  for (const [what, name, message] of unwritable) {
    test(`refuses an object with ${what}`, async () => {
      await assert.rejects(preparePdf(await withFontObjectAs(name)), { message });
    });
  }

  // Catalog 1, page tree 2 listing page 3, and object 4; the page's inherited media box is
  // found by climbing the /Parent entries.
  function pageTreeWithParents({ treeParent = '', pageParent, fourth }) {
    const writer = new RawPdfWriter();
    writer.object(1, '<< /Type /Catalog /Pages 2 0 R >>');
    writer.object(2, `<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400]${treeParent} >>`);
    writer.object(3, `<< /Type /Page${pageParent} >>`);
    writer.object(4, fourth);
    const xref = writer.table([[0, tableLines(writer, 5)]], '<< /Size 5 /Root 1 0 R >>');
    writer.startxref(xref);
    return writer.bytes();
  }
  const NOT_PAGES = (ref) => `the PDF's page tree names ${ref} as a /Parent, which is not a /Pages dictionary`;
  const LOOPING = "the /Parent entries of the PDF's page tree loop or climb over 256 levels";
  const parentCases = [
    ['a page whose /Parent is the catalog', { pageParent: ' /Parent 1 0 R', fourth: '0' }, NOT_PAGES('1 0 R')],
    ['a page whose /Parent is a number', { pageParent: ' /Parent 4 0 R', fourth: '7' }, NOT_PAGES('4 0 R')],
    [
      'a page tree that is its own /Parent',
      { treeParent: ' /Parent 2 0 R', pageParent: ' /Parent 2 0 R', fourth: '0' },
      LOOPING,
    ],
    [
      'a page tree whose /Parent climbs back to it',
      { treeParent: ' /Parent 4 0 R', pageParent: ' /Parent 2 0 R', fourth: '<< /Type /Pages /Parent 2 0 R >>' },
      LOOPING,
    ],
    ['a page without a /Parent', { pageParent: ' /MediaBox [0 0 100 100]', fourth: '0' }, { width: 100, height: 100 }],
    [
      'a page whose /Parent is a page tree node that does not list it',
      { pageParent: ' /Parent 4 0 R', fourth: '<< /Type /Pages /Kids [] /Count 0 /MediaBox [0 0 50 60] >>' },
      { width: 50, height: 60 },
    ],
    ['a page under the tree that lists it', { pageParent: ' /Parent 2 0 R', fourth: '0' }, { width: 300, height: 400 }],
  ];
  for (const [what, parts, outcome] of parentCases) {
    test(`${typeof outcome === 'string' ? 'refuses' : 'signs'} ${what}`, async () => {
      const input = pageTreeWithParents(parts);
      if (typeof outcome === 'string') {
        await assert.rejects(preparePdf(input), { message: outcome });
        return;
      }
      const { pdf } = await signPdf(await preparePdf(input), softwareSigner());
      assert.deepEqual((await PDFDocument.load(pdf)).getPage(0).getSize(), outcome);
    });
  }

  test('rewrites an unsigned PDF with an earlier update as one revision of what viewers show', async () => {
    const input = await updatedPdf();
    const untouched = input.slice();
    const prepared = await preparePdf(input);
    assert.deepEqual(input, untouched);
    assertOneRevision(prepared);
    const document = await PDFDocument.load(prepared);
    assert.deepEqual(document.getPage(0).getSize(), { width: 500, height: 700 });
  });

  test('unpacks object streams into a classic table', async () => {
    const prepared = await preparePdf(await objectStreamPdf(2));
    assertOneRevision(prepared);
    assert.equal((await PDFDocument.load(prepared)).getPageCount(), 2);
  });

  test('gives the same bytes for the same input', async () => {
    const input = await textPdf(2);
    assert.deepEqual(await preparePdf(input), await preparePdf(input));
  });

  test('gives a PDF without pages one blank A4 page', async () => {
    const empty = await (await PDFDocument.create()).save({ addDefaultPage: false });
    const document = await PDFDocument.load(await preparePdf(empty));
    assert.deepEqual(
      document.getPages().map((page) => page.getSize()),
      [{ width: 595.28, height: 841.89 }],
    );
  });

  test('keeps only empty signature fields as an unsigned PDF: rewritten, fields kept', async () => {
    const input = await emptySignatureFieldsPdf();
    const prepared = await preparePdf(input);
    assertOneRevision(prepared);
    assert.equal(await countSignatures(prepared), 0);
    const names = (await PDFDocument.load(prepared))
      .getForm()
      .getFields()
      .map((field) => field.getName());
    assert.deepEqual(names, ['Firma1', 'Firma3']);
  });

  test('returns a signed PDF byte for byte, in a new array', async () => {
    const prepared = await preparePdf(signed);
    assert.deepEqual(prepared, signed);
    assert.notEqual(prepared.buffer, signed.buffer);
  });

  test('refuses a signed PDF whose objects were redefined after its end', async () => {
    const appended = new TextEncoder().encode('1 0 obj\n<< /Producer (someone else) >>\nendobj\n');
    const tampered = new Uint8Array([...signed, ...appended]);
    await assert.rejects(preparePdf(tampered), {
      message: 'the PDF holds two versions of object 1 0 R: viewers show one and the signature would cover the other',
    });
  });

  test('refuses an encrypted PDF with pdf-lib’s own message', async () => {
    await assert.rejects(preparePdf(await encryptedPdf()), /is encrypted/);
  });
});

describe('loadPdf and countSignatures', () => {
  test('count the signed signature fields', async () => {
    assert.equal(await countSignatures(await preparePdf(await textPdf(1))), 0);
    assert.equal(await countSignatures(signed), 1);
  });

  test('refuse an object redefined after %%EOF without a new section', async () => {
    const input = await redefinedAfterEofPdf();
    const message =
      /^the PDF holds two versions of object \d+ 0 R: viewers show one and the signature would cover the other$/;
    await assert.rejects(loadPdf(input), { message });
    await assert.rejects(countSignatures(input), { message });
  });

  test('refuse an object that a later, unlisted object stream redefines', async () => {
    const writer = new RawPdfWriter();
    writeOnePageDocument(writer);
    const member = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 999 999] >>';
    writer.stream(4, `/Type /ObjStm /N 1 /First 4`, new TextEncoder().encode(`3 0 ${member}`));
    const xref = writer.table([[0, tableLines(writer, 4)]], '<< /Size 4 /Root 1 0 R >>');
    writer.startxref(xref);
    await assert.rejects(loadPdf(writer.bytes()), {
      message: 'the PDF holds two versions of object 3 0 R: viewers show one and the signature would cover the other',
    });
  });

  // Objects 1 to 3 in object stream 4, listed there by a cross-reference stream; `after` writes
  // more into the file behind the listed stream and before the cross-reference stream.
  function compressedDocument(after) {
    const writer = new RawPdfWriter();
    const pages = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>'];
    const listed = objectStreamData(1, [...pages, '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>']);
    const listedOffset = writer.stream(4, `/Type /ObjStm ${listed.entries}`, listed.data);
    after(writer, pages);
    const xrefOffset = writer.offset;
    const rows = [
      [0, 0, 255],
      [2, 4, 0],
      [2, 4, 1],
      [2, 4, 2],
      [1, listedOffset, 0],
      [1, xrefOffset, 0],
    ];
    writer.stream(5, '/Type /XRef /Size 6 /W [1 4 1] /Root 1 0 R', xrefRows(rows, [1, 4, 1]));
    writer.startxref(xrefOffset);
    return writer.bytes();
  }
  const changedPage = objectStreamData(1, [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 999 999] >>',
  ]);
  const laterStreams = [
    [
      'a second copy of its listed object stream',
      (writer) => writer.stream(4, `/Type /ObjStm ${changedPage.entries}`, changedPage.data),
    ],
    [
      'an unlisted object stream',
      (writer) => writer.stream(6, `/Type /ObjStm ${changedPage.entries}`, changedPage.data),
    ],
  ];
  for (const [what, after] of laterStreams) {
    test(`refuse a compressed object that ${what} redefines later in the file`, async () => {
      await assert.rejects(loadPdf(compressedDocument(after)), {
        message: 'the PDF holds two versions of object 3 0 R: viewers show one and the signature would cover the other',
      });
    });
  }

  test('accept compressed objects that nothing redefines', async () => {
    const { document } = await loadPdf(compressedDocument(() => {}));
    assert.equal(document.getPageCount(), 1);
  });

  test('drop what pdf-lib unpacked from an object stream that the table lists as the object itself', async () => {
    const writer = new RawPdfWriter();
    writer.object(1, '<< /Type /Catalog /Pages 2 0 R >>');
    writer.object(2, '<< /Type /Pages /Kids [] /Count 0 >>');
    // Viewers read object 3 as this stream; pdf-lib keeps what it holds.
    writer.stream(3, '/Type /ObjStm /N 1 /First 4', new TextEncoder().encode('3 0 (hidden)'));
    const xref = writer.table([[0, tableLines(writer, 4)]], '<< /Size 4 /Root 1 0 R >>');
    writer.startxref(xref);
    const { document } = await loadPdf(writer.bytes());
    assert.equal(document.context.lookup(PDFRef.of(3)), undefined);
  });

  test('accept the same file with the object stream left out', async () => {
    const writer = new RawPdfWriter();
    writeOnePageDocument(writer);
    const xref = writer.table([[0, tableLines(writer, 4)]], '<< /Size 4 /Root 1 0 R >>');
    writer.startxref(xref);
    const { document, crossReference } = await loadPdf(writer.bytes());
    assert.equal(crossReference.entries.size, 4);
    assert.equal(document.context.enumerateIndirectObjects().length, 3);
  });
});
