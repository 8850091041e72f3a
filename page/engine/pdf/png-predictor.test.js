import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PDFContext } from 'pdf-lib';
import { paeth, undoPngPredictor } from './png-predictor.js';
import { pngPredict } from '../testing/pdf-raw-writer.js';

const dictionary = (parameters) => PDFContext.create().obj(parameters ? { DecodeParms: parameters } : {});

describe('paeth', () => {
  const cases = [
    // left, up, up-left → chosen
    [[10, 20, 10], 20], // estimate 20: up is exact
    [[20, 10, 10], 20], // estimate 20: left is exact
    [[10, 10, 20], 10], // ties prefer left
    [[100, 50, 75], 75], // estimate 75: up-left is nearest
    [[0, 0, 0], 0],
  ];
  for (const [[left, up, upLeft], expected] of cases) {
    test(`left ${left}, up ${up}, up-left ${upLeft} gives ${expected}`, () => {
      assert.equal(paeth(left, up, upLeft), expected);
    });
  }
});

describe('undoPngPredictor', () => {
  // Three 4-byte rows whose bytes make every filter do real work.
  const rows = Uint8Array.from([1, 0, 200, 7, 1, 1, 44, 250, 2, 0, 3, 255]);

  for (const filter of [0, 1, 2, 3, 4]) {
    test(`undoes PNG filter ${filter} on every row`, () => {
      const encoded = pngPredict(rows, 4, [filter]);
      const decoded = undoPngPredictor(encoded, dictionary({ Predictor: 12, Columns: 4 }), 4, 9);
      assert.deepEqual([...decoded], [...rows]);
    });
  }

  test('undoes a different filter in each row, each byte counting as one pixel', () => {
    const encoded = pngPredict(rows, 4, [4, 1, 3]);
    const parameters = { Predictor: 15, Columns: 4, Colors: 3, BitsPerComponent: 16 };
    assert.deepEqual([...undoPngPredictor(encoded, dictionary(parameters), 4, 9)], [...rows]);
  });

  test('returns the data itself without a predictor', () => {
    const data = Uint8Array.from([1, 2, 3]);
    assert.equal(undoPngPredictor(data, dictionary(), 3, 9), data);
    assert.equal(undoPngPredictor(data, dictionary({ Predictor: 1 }), 3, 9), data);
  });

  test('ignores a one-byte remainder after the last whole row', () => {
    const encoded = pngPredict(rows, 4, [2]);
    const longer = Uint8Array.from([...encoded, 0]);
    assert.deepEqual([...undoPngPredictor(longer, dictionary({ Predictor: 12, Columns: 4 }), 4, 9)], [...rows]);
  });

  const failures = [
    ['TIFF predictor 2', { Predictor: 2, Columns: 4 }, 15, /at byte 9 uses \/Predictor 2, which is not supported$/],
    ['predictor 0', { Predictor: 0, Columns: 4 }, 15, /uses \/Predictor 0, which is not supported$/],
    [
      '/Columns other than the entry width',
      { Predictor: 12, Columns: 5 },
      15,
      /^the cross-reference stream at byte 9 has \/Columns 5 for 4-byte entries$/,
    ],
    ['missing /Columns', { Predictor: 12 }, 15, /has \/Columns 1 for 4-byte entries$/],
    [
      'a two-byte remainder',
      { Predictor: 12, Columns: 4 },
      17,
      /^the cross-reference stream at byte 9 is not a whole number of rows$/,
    ],
  ];
  for (const [what, parameters, length, message] of failures) {
    test(`refuses ${what}`, () => {
      const data = pngPredict(rows, 4, [0]).slice(0, length);
      const padded = Uint8Array.from({ length }, (_, index) => data[index] ?? 0);
      assert.throws(() => undoPngPredictor(padded, dictionary(parameters), 4, 9), { message });
    });
  }

  test('names the row whose filter type is above 4', () => {
    const encoded = pngPredict(rows, 4, [0]);
    encoded[2 * 5] = 5;
    assert.throws(() => undoPngPredictor(encoded, dictionary({ Predictor: 12, Columns: 4 }), 4, 9), {
      message: 'the cross-reference stream at byte 9 uses PNG filter 5 in row 2',
    });
  });
});
