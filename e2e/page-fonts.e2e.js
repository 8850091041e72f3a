// The stamp preview measures its text on a canvas with "Helvetica, Arial, sans-serif" while the
// signed PDF measures with the standard Helvetica's metrics and kerning pairs; the installed fonts
// must make the two agree, or the preview would break lines where the signed stamp does not.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { launch } from './harness.js';

const samples = [
  'Firmado digitalmente por',
  'JOSÉ MUÑOZ GARCÍA - 12345678Z',
  'Fecha: 2026.06.01 12:00:00 +02:00',
  'Wmil jÑçü «» ·–',
];
const glyphs = [...new Set(samples.join(''))];

const measureOnCanvas = `
  const context = document.createElement('canvas').getContext('2d');
  context.font = '100px Helvetica, Arial, sans-serif';
  return arguments[0].map((text) => context.measureText(text).width);`;

describe('the canvas font of the stamp preview', () => {
  let app;
  let helvetica;
  before(async () => {
    app = await launch({ env: { LANG: 'es_ES.UTF-8' } });
    helvetica = await (await PDFDocument.create()).embedFont(StandardFonts.Helvetica);
  });
  after(() => app?.close());

  it('gives every glyph the standard Helvetica’s width', async () => {
    const measured = await app.session.executeScript(measureOnCanvas, glyphs);
    glyphs.forEach((glyph, index) => {
      const expected = helvetica.widthOfTextAtSize(glyph, 100);
      assert.ok(Math.abs(measured[index] - expected) < 0.05, `${glyph}: ${measured[index]} ≠ ${expected}`);
    });
  });

  // The canvas kerns with the installed font's own pairs, which differ a little from Helvetica's.
  it('measures whole stamp lines within 1 % of the PDF', async () => {
    const measured = await app.session.executeScript(measureOnCanvas, samples);
    samples.forEach((sample, index) => {
      const expected = helvetica.widthOfTextAtSize(sample, 100);
      assert.ok(Math.abs(measured[index] - expected) <= expected * 0.01, `${sample}: ${measured[index]} ≠ ${expected}`);
    });
  });
});
