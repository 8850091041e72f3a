import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import { StandardFontEmbedder, StandardFonts } from 'pdf-lib';
import { drawEmblem, formatStampDate, layoutStamp, splitWords, wrapParagraphs } from './stamp-layout.js';

const helvetica = StandardFontEmbedder.for(StandardFonts.Helvetica);
const measure = (text) => helvetica.widthOfTextAtSize(text, 1);
const near = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} ≠ ${expected}`);

const originalZone = process.env.TZ;
afterEach(() => {
  // Assigning undefined would set the text "undefined" as the zone.
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});

const SIGNED_AT = new Date('2027-03-05T09:30:00Z');
const NAME = 'GARCÍA LÓPEZ JUAN - 12345678Z';

describe('layoutStamp', () => {
  test('the default 220 x 56 stamp', () => {
    const { lines, mark } = layoutStamp(NAME, SIGNED_AT, 220, 56, measure);
    near(mark.x, 67.16, 'emblem x');
    near(mark.y, 4.2, 'emblem y');
    near(mark.scale, 47.6, 'emblem scale');
    near(mark.lineWidth, 2.142, 'emblem line width');
    const leftColumn = lines.filter((line) => Math.abs(line.x - 4.48) < 1e-9);
    const rightColumn = lines.filter((line) => Math.abs(line.x - 112.24) < 1e-9);
    assert.equal(leftColumn.length + rightColumn.length, lines.length);
    assert.deepEqual(lines.slice(0, leftColumn.length), leftColumn);
    for (const column of [leftColumn, rightColumn]) {
      const { size } = column[0];
      assert.ok(column.every((line) => line.size === size));
      assert.ok(column.every((line) => measure(line.text) * size <= 103.28 + 1e-9));
      assert.ok(column.length * size * 1.15 <= 47.04 + 1e-9);
      // Centred on the stamp's height: the block's top and bottom margins match.
      const top = column[0].y + size * 0.8;
      const bottom = top - column.length * size * 1.15;
      near(56 - top, bottom, 'vertical centring');
    }
  });

  test('the right column keeps its three paragraphs on lines of their own', () => {
    const { lines } = layoutStamp(NAME, SIGNED_AT, 220, 56, measure);
    const right = lines.filter((line) => line.x > 100).map((line) => line.text);
    const nameStart = right.findIndex((text) => text.startsWith('GARCÍA'));
    const dateStart = right.findIndex((text) => text.startsWith('Fecha:'));
    assert.ok(nameStart >= 1 && dateStart > nameStart);
    assert.equal(right.slice(0, nameStart).join(' '), 'Firmado digitalmente por');
    assert.equal(right.slice(nameStart, dateStart).join(' '), NAME);
  });

  test('chooses the largest size at which the text still fits, within the search steps', () => {
    const { lines } = layoutStamp('ANA', SIGNED_AT, 220, 56, measure);
    const left = lines.filter((line) => line.x < 10);
    assert.deepEqual(
      left.map((line) => line.text),
      ['ANA'],
    );
    // One short word: the column's height limits the size, not its width.
    const largest = 47.04 / 1.15;
    assert.ok(left[0].size <= largest && largest - left[0].size < 1e-4, `size ${left[0].size}`);
  });

  test('a vertical stamp on a 220 x 56 rectangle is laid out in a 56 x 220 frame', () => {
    const { lines, mark } = layoutStamp(NAME, SIGNED_AT, 56, 220, measure);
    near(mark.scale, 28, 'emblem scale');
    near(mark.x, (56 - 1.8 * 28) / 2, 'emblem x');
    assert.deepEqual([...new Set(lines.map((line) => line.x))], [4.48, 2 * 4.48 + 21.28]);
  });

  test('refuses a column that cannot hold the text even at size 2', () => {
    const name = 'INTERNACIONALIZACIÓNDESERVICIOSTECNOLÓGICOS SL';
    assert.throws(() => layoutStamp(name, SIGNED_AT, 80, 24, measure), {
      message: 'a 37.1 x 20.2 pt column is too small for the signature text',
    });
  });
});

describe('wrapParagraphs', () => {
  const width = (text) => text.length; // one unit per character
  test('fills lines greedily and starts every paragraph on a new line', () => {
    assert.deepEqual(wrapParagraphs(['aa bb cc', 'dd'], 1, 5, width), ['aa bb', 'cc', 'dd']);
  });
  test('gives an empty line for an empty paragraph', () => {
    assert.deepEqual(wrapParagraphs(['', 'a'], 1, 5, width), ['', 'a']);
  });
  test('fails when one word is wider than the column', () => {
    assert.equal(wrapParagraphs(['aa bbbbbb'], 1, 5, width), null);
  });
});

describe('splitWords', () => {
  const cases = [
    ['GARCÍA LÓPEZ - 12345678Z', ['GARCÍA', 'LÓPEZ -', '12345678Z']],
    ["Fecha: 2027.03.05 10:30:00 +01'00'", ['Fecha:', '2027.03.05', "10:30:00 +01'00'"]],
    ['-5 grados', ['-5', 'grados']],
    ['a  b', ['a', '', 'b']],
    ['TEMP -A', ['TEMP', '-A']],
  ];
  for (const [text, words] of cases) {
    test(JSON.stringify(text), () => assert.deepEqual(splitWords(text), words));
  }
});

describe('formatStampDate', () => {
  const cases = [
    ['Europe/Madrid', '2027-03-05T09:30:00Z', "2027.03.05 10:30:00 +01'00'"],
    ['UTC', '2027-03-05T09:30:00Z', "2027.03.05 09:30:00 +00'00'"],
    ['America/St_Johns', '2027-01-10T03:04:05Z', "2027.01.09 23:34:05 -03'30'"],
    ['Asia/Kolkata', '2027-12-31T20:00:00Z', "2028.01.01 01:30:00 +05'30'"],
  ];
  for (const [zone, instant, text] of cases) {
    test(`${instant} in ${zone}`, () => {
      process.env.TZ = zone;
      assert.equal(formatStampDate(new Date(instant)), text);
    });
  }
});

describe('drawEmblem', () => {
  test('strokes four subpaths: 1 move and 5 segments, 1 and 1, 1 and 2, 1 and 1', () => {
    const steps = [];
    drawEmblem(
      { x: 10, y: 20, scale: 100 },
      {
        moveTo: (x, y) => steps.push(['m', x, y]),
        lineTo: (x, y) => steps.push(['l', x, y]),
        curveTo: (...points) => steps.push(['c', ...points]),
        stroke: () => steps.push(['S']),
      },
    );
    assert.equal(steps.map((step) => step[0]).join(''), 'mclllcSmlSmccSmcS');
    near(steps[0][1], 36, 'start x');
    near(steps[0][2], 45.3, 'start y');
    const last = steps[steps.length - 2];
    near(last[5], 182, 'stroke end x');
    near(last[6], 40, 'stroke end y');
  });
});
