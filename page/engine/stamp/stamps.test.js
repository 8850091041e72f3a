import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PDFDocument, PDFName } from 'pdf-lib';
import { defaultStamp, validateStamps } from './stamps.js';

describe('defaultStamp', () => {
  test('sits 36 points inside the bottom right of the last page’s crop box', async () => {
    const document = await PDFDocument.create();
    document.addPage([400, 400]);
    document.addPage([595.28, 841.89]).setCropBox(100, 50, 300, 400);
    assert.deepEqual(defaultStamp(document), { pageIndex: 1, rect: [144, 86, 364, 142], vertical: false });
  });

  test('falls back to the media box, inherited from the page tree', async () => {
    const document = await PDFDocument.create();
    const page = document.addPage();
    page.node.Parent().set(PDFName.MediaBox, document.context.obj([10, 20, 612, 792]));
    page.node.delete(PDFName.MediaBox);
    assert.deepEqual(defaultStamp(document).rect, [356, 56, 576, 112]);
  });
});

describe('validateStamps', () => {
  const stamp = (pageIndex, rect = [10, 10, 230, 66], extra = {}) => ({ pageIndex, rect, ...extra });
  const failures = [
    ['an empty list', [], 'stamps must be a non-empty array'],
    ['no list', { pageIndex: 0 }, 'stamps must be a non-empty array'],
    ['a page index past the end', [stamp(3)], 'stamp page index 3 is outside this 3-page PDF'],
    ['a negative page index', [stamp(-1)], 'stamp page index -1 is outside this 3-page PDF'],
    ['a fractional page index', [stamp(0.5)], 'stamp page index 0.5 is outside this 3-page PDF'],
    ['two stamps on page index 0', [stamp(0), stamp(1), stamp(0)], 'page index 0 has more than one stamp'],
    [
      'a rectangle without width',
      [stamp(0, [10, 10, 10, 50])],
      'stamp rectangle [10,10,10,50] is not [left, bottom, right, top] with a positive size',
    ],
    [
      'an upside-down rectangle',
      [stamp(0, [10, 50, 20, 10])],
      'stamp rectangle [10,50,20,10] is not [left, bottom, right, top] with a positive size',
    ],
    [
      'a rectangle of three numbers',
      [stamp(0, [1, 2, 3])],
      'stamp rectangle [1,2,3] is not [left, bottom, right, top] with a positive size',
    ],
    [
      'a rectangle of text',
      [stamp(0, ['1', 2, 3, 4])],
      'stamp rectangle ["1",2,3,4] is not [left, bottom, right, top] with a positive size',
    ],
    [
      'an infinite rectangle',
      [stamp(0, [0, 0, Infinity, 4])],
      'stamp rectangle [0,0,null,4] is not [left, bottom, right, top] with a positive size',
    ],
    [
      'a vertical flag that is not a boolean',
      [stamp(0, undefined, { vertical: 'yes' })],
      'stamp vertical must be a boolean, got yes',
    ],
  ];
  for (const [what, stamps, message] of failures) {
    test(`refuses ${what}`, () => assert.throws(() => validateStamps(stamps, 3), { message }));
  }

  test('accepts one stamp per page, with or without a vertical flag', () => {
    validateStamps(
      [stamp(2), stamp(0, [0, 0, 56, 220], { vertical: true }), stamp(1, [0.5, 0.5, 1, 1], { vertical: false })],
      3,
    );
  });
});
