import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import pako from 'pako';
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFStream, StandardFonts } from 'pdf-lib';
import { buildAppearance, drawStampOnPage } from './appearance.js';

const SIGNED_AT = new Date('2027-03-05T09:30:00Z');
const NAME = 'PEREZ GIL ANA - 12345678Z';

const contentOf = (stream) => {
  const data = stream.getContents();
  return new TextDecoder('latin1').decode(stream.dict.get(PDFName.of('Filter')) ? pako.inflate(data) : data);
};

async function documentWithFont() {
  const document = await PDFDocument.create();
  return { document, font: document.embedStandardFont(StandardFonts.Helvetica) };
}

describe('buildAppearance', () => {
  test('a horizontal stamp: emblem, frame and text in Helvetica, compressed', async () => {
    const { document, font } = await documentWithFont();
    const ref = buildAppearance(document, font, NAME, SIGNED_AT, 220, 56, false);
    const form = document.context.lookup(ref, PDFStream);
    assert.equal(String(form.dict.get(PDFName.of('BBox'))), '[ 0 0 220 56 ]');
    assert.equal(String(form.dict.get(PDFName.of('Matrix'))), '[ 1 0 0 1 0 0 ]');
    assert.equal(form.dict.get(PDFName.of('Subtype')), PDFName.of('Form'));
    assert.equal(form.dict.get(PDFName.of('Filter')), PDFName.of('FlateDecode'));
    const fonts = form.dict.lookup(PDFName.of('Resources'), PDFDict).lookup(PDFName.of('Font'), PDFDict);
    assert.deepEqual(
      fonts.entries().map(([key, value]) => [String(key), value]),
      [['/Helv', font.ref]],
    );

    const lines = contentOf(form).trimEnd().split('\n');
    assert.deepEqual(lines.slice(0, 5), ['q', '0.8 0.86 0.96 RG', '2.142 w', '1 J', '1 j']);
    assert.equal(lines.filter((line) => line.endsWith(' m')).length, 4);
    assert.equal(lines.filter((line) => line === 'S').length, 5);
    const frame = lines.indexOf('0.7 0.7 0.7 RG');
    assert.deepEqual(lines.slice(frame, frame + 5), [
      '0.7 0.7 0.7 RG',
      '0.75 w',
      '0.375 0.375 219.25 55.25 re',
      'S',
      '0 0 0 rg',
    ]);
    const text = lines.slice(frame + 5, -1);
    assert.equal(text.length % 5, 0);
    for (let line = 0; line < text.length; line += 5) {
      assert.equal(text[line], 'BT');
      assert.match(text[line + 1], /^\/Helv [\d.]+ Tf$/);
      assert.match(text[line + 2], /^[\d.]+ [\d.]+ Td$/);
      assert.match(text[line + 3], /^<[0-9A-F]+> Tj$/);
      assert.equal(text[line + 4], 'ET');
    }
    assert.equal(lines[lines.length - 1], 'Q');
    const shown = text
      .filter((line) => line.endsWith('Tj'))
      .map((line) => Buffer.from(line.slice(1, -4), 'hex').toString('latin1'));
    const rightStart = shown.findIndex((line) => line.startsWith('Firmado'));
    assert.equal(shown.slice(0, rightStart).join(' '), NAME);
    assert.match(
      shown.slice(rightStart).join(' '),
      /^Firmado digitalmente por PEREZ GIL ANA - 12345678Z Fecha: 2027\.03\.05 /,
    );
  });

  test('a vertical stamp turns its 220 x 56 frame into a 56 x 220 box', async () => {
    const { document, font } = await documentWithFont();
    const form = document.context.lookup(buildAppearance(document, font, NAME, SIGNED_AT, 56, 220, true), PDFStream);
    assert.equal(String(form.dict.get(PDFName.of('BBox'))), '[ 0 0 56 220 ]');
    const lines = contentOf(form).split('\n');
    assert.deepEqual(lines.slice(0, 3), ['q', '0 1 -1 0 56 0 cm', '0.8 0.86 0.96 RG']);
    assert.ok(lines.includes('0.375 0.375 219.25 55.25 re'));
  });

  test('fails with the font encoding error for a name outside Windows-1252', async () => {
    const { document, font } = await documentWithFont();
    assert.throws(
      () => buildAppearance(document, font, 'ŁUKASZ NOWAK', SIGNED_AT, 220, 56, false),
      /WinAnsi cannot encode/,
    );
  });
});

describe('drawStampOnPage', () => {
  async function stampedPage(prepare) {
    const { document, font } = await documentWithFont();
    const page = document.addPage([300, 300]);
    prepare?.(document, page);
    const form = buildAppearance(document, font, NAME, SIGNED_AT, 220, 56, false);
    drawStampOnPage(page, { x: 40.5, y: 12 }, form);
    return { document, page, form };
  }

  test('encloses the existing content in q and Q, then draws the form at the corner', async () => {
    const { document, page, form } = await stampedPage((_, target) => target.drawText('hello'));
    const contents = page.node
      .lookup(PDFName.Contents, PDFArray)
      .asArray()
      .map((ref) => document.context.lookup(ref));
    const texts = contents.map(contentOf);
    assert.equal(texts[0], 'q\n');
    assert.match(texts[1], /hello|Tj/);
    assert.equal(texts[2], 'Q\n');
    const [, name] = texts[3].match(/^q\n1 0 0 1 40\.5 12 cm\n\/(FirmaSello-\d{1,10}) Do\nQ\n$/);
    const xObjects = page.node.Resources().lookup(PDFName.XObject, PDFDict);
    assert.equal(xObjects.get(PDFName.of(name)), form);
  });

  test('copies inherited resources into the page instead of changing the parent', async () => {
    const { page } = await stampedPage((target, leaf) => {
      const tree = leaf.node.Parent();
      tree.set(PDFName.Resources, target.context.obj({ XObject: { Logo: target.context.obj([]) } }));
      leaf.node.delete(PDFName.Resources);
    });
    const inherited = page.node.Parent().lookup(PDFName.Resources, PDFDict).lookup(PDFName.XObject, PDFDict);
    assert.deepEqual(inherited.keys().map(String), ['/Logo']);
    const own = page.node.get(PDFName.Resources).lookup(PDFName.XObject, PDFDict);
    assert.equal(own.keys().length, 2);
    assert.ok(own.keys().some((key) => String(key).startsWith('/FirmaSello-')));
  });

  test('draws the same resource names for the same document every time', async () => {
    const names = [];
    for (let run = 0; run < 2; run += 1) {
      const { page } = await stampedPage();
      names.push(page.node.Resources().lookup(PDFName.XObject, PDFDict).keys().map(String));
    }
    assert.deepEqual(names[0], names[1]);
  });
});
