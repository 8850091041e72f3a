import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PDFDocument } from 'pdf-lib';
import { signPdf } from '../sign-pdf.js';
import {
  hybridPdf,
  objectStreamPdf,
  redefinedAfterEofPdf,
  registerRgbImage,
  textPdf,
  updatedPdf,
} from '../testing/pdf-fixtures.js';
import { viewerRendering } from '../testing/pdf-validators.js';
import { softwareSigner } from '../testing/software-signer.js';
import { countSignatures, prepareDocument, preparePdf } from './pdf-document.js';

// Signing the handle that prepareDocument returned reuses the document it loaded; the result
// must be, byte for byte, what a fresh reading of the same bytes gives.

const SIGNED_AT = new Date('2027-03-05T09:30:00Z');
const signer = softwareSigner();
const sign = async (bytes, stamps) => (await signPdf(bytes, signer, { signingTime: SIGNED_AT, stamps })).pdf;
const signedOnce = async (bytes) => sign(await preparePdf(bytes));

// One page showing an uncompressed image larger than the streams that are copied out.
async function largeImagePdf() {
  const document = await PDFDocument.create();
  const [width, height] = [400, 300];
  const pixels = Uint8Array.from({ length: width * height * 3 }, (_, index) => (index * 31 + 7) % 251);
  const image = registerRgbImage(document, width, height, pixels);
  document.addPage().node.newXObject('Image', image);
  return document.save({ useObjectStreams: false });
}

const threeStamps = [0, 1, 2].map((pageIndex) => ({ pageIndex, rect: [40, 40, 260, 96] }));
const twoStamps = threeStamps.slice(0, 2);

describe('signing the handle prepareDocument returned', () => {
  const cases = [
    ['an unsigned PDF', () => textPdf(3)],
    ['an unsigned PDF with stamps on three pages', () => textPdf(3), threeStamps],
    ['an unsigned PDF in object streams', () => objectStreamPdf(3)],
    ['an unsigned PDF with a large image', largeImagePdf],
    ['an unsigned PDF without pages', async () => (await PDFDocument.create()).save()],
    ['a signed PDF', async () => signedOnce(await textPdf(3))],
    ['a signed PDF in object streams', async () => signedOnce(await objectStreamPdf(3))],
    ['a signed PDF with stamps on two pages', async () => signedOnce(await textPdf(3)), twoStamps],
  ];
  for (const [name, make, stamps] of cases) {
    test(`gives what a fresh reading gives, again and again: ${name}`, async () => {
      const original = await make();
      const before = original.slice();
      const prepared = await prepareDocument(original);
      const copy = prepared.copyBytes();
      assert.deepEqual(copy, await preparePdf(original));
      assert.equal(prepared.signatures, await countSignatures(copy));
      const kept = await sign(prepared, stamps);
      assert.deepEqual(kept, await sign(copy, stamps));
      // The kept document is used once: signing again after a failure reads the bytes afresh,
      // unless they were loaded again meanwhile.
      assert.deepEqual(await sign(prepared, stamps), kept);
      await prepared.keepLoaded();
      assert.deepEqual(await sign(prepared, stamps), kept);
      assert.deepEqual(prepared.copyBytes(), copy);
      assert.deepEqual(original, before);
    });
  }

  for (const [name, make] of [
    ['unsigned', () => textPdf(1)],
    ['signed', async () => signedOnce(await textPdf(1))],
  ]) {
    test(`signs the document prepared, whatever happens to the copies of its bytes: ${name}`, async () => {
      const original = await make();
      const prepared = await prepareDocument(original);
      const copy = prepared.copyBytes();
      const width = Buffer.from(copy).indexOf('595.28');
      assert.ok(width > 0);
      const expected = await sign(copy.slice());
      copy.set(Buffer.from('595.27'), width);
      original.fill(0);
      assert.deepEqual(await sign(prepared), expected);
    });
  }
});

// An object that no cross-reference section lists, appended after the file's end: pdf-lib loads
// it and a rewrite would list it, where a viewer of the file never reaches it.
async function unlistedObjectPdf() {
  const bytes = await textPdf(1);
  return Uint8Array.from([...bytes, ...Buffer.from('90 0 obj\n(never listed)\nendobj\n', 'latin1')]);
}

describe('whether a viewer shows the same of the given bytes as of the prepared ones', () => {
  const cases = [
    ['an unsigned PDF', () => textPdf(2), true],
    ['an unsigned PDF in object streams', () => objectStreamPdf(2), true],
    ['a hybrid-reference PDF', hybridPdf, true],
    ['an unsigned PDF with an update', updatedPdf, true],
    ['a signed PDF', async () => signedOnce(await textPdf(1)), true],
    [
      'a PDF without pages, which gets one',
      async () => (await PDFDocument.create()).save({ addDefaultPage: false }),
      false,
    ],
    ['an object redefined after the end without a section', redefinedAfterEofPdf, false],
    ['an object no section lists', unlistedObjectPdf, false],
  ];
  for (const [name, make, expected] of cases) {
    test(`${expected ? 'shows' : 'does not show'} the same: ${name}`, async () => {
      const original = await make();
      const prepared = await prepareDocument(original);
      assert.equal(prepared.showsAsRead, expected);
      // Poppler, reading both files as a viewer does, agrees wherever the engine says so.
      if (expected) assert.deepEqual(await viewerRendering(original), await viewerRendering(prepared.copyBytes()));
    });
  }

  test('a rewrite of different content is not taken for the file: the pages differ', async () => {
    const original = await redefinedAfterEofPdf();
    const prepared = await prepareDocument(original);
    assert.notDeepEqual(await viewerRendering(original), await viewerRendering(prepared.copyBytes()));
  });
});
