import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PDFDict, PDFDocument, PDFName } from 'pdf-lib';
import { prepareSignature } from './prepare-signature.js';
import { signedFieldPdf, textPdf } from '../testing/pdf-fixtures.js';

const SIGNED_AT = new Date('2027-03-05T09:30:00Z');
const text = (bytes) => Buffer.from(bytes).toString('latin1');

// The text of the indirect object that holds `marker`.
function objectHolding(bytes, marker) {
  const all = text(bytes);
  const at = all.indexOf(marker);
  return all.slice(all.lastIndexOf(' obj\n', at) + 5, all.indexOf('\nendobj', at));
}

describe('prepareSignature', () => {
  test('adds the signature dictionary and the merged field and widget, keys in order', async () => {
    const stamps = [{ pageIndex: 1, rect: [10, 20, 230, 76] }];
    const { bytes, byteRangePlaceholder, newBytesStart } = await prepareSignature(
      await textPdf(2),
      'ANA',
      SIGNED_AT,
      stamps,
    );
    assert.equal(newBytesStart, 0);
    assert.equal(byteRangePlaceholder, '[ 0 /********** /********** /********** ]');
    const signature = objectHolding(bytes, '/Type /Sig');
    assert.equal(
      signature,
      `<<\n/Type /Sig\n/Filter /Adobe.PPKLite\n/SubFilter /ETSI.CAdES.detached\n/ByteRange ${byteRangePlaceholder}\n` +
        `/Contents <${'0'.repeat(32768)}>\n/M (D:20270305093000Z)\n>>`,
    );
    const widget = objectHolding(bytes, '/Subtype /Widget');
    assert.match(
      widget,
      /^<<\n\/Type \/Annot\n\/Subtype \/Widget\n\/FT \/Sig\n\/F 4\n\/T \(Firma1\)\n\/Rect \[ 10 20 230 76 \]\n\/P \d+ 0 R\n\/V \d+ 0 R\n\/AP <<\n\/N \d+ 0 R\n>>\n>>$/,
    );
    const document = await PDFDocument.load(bytes);
    const acroForm = document.catalog.lookup(PDFName.of('AcroForm'), PDFDict);
    assert.equal(String(acroForm.get(PDFName.of('SigFlags'))), '3');
    assert.equal(document.getPage(1).node.Annots().size(), 1);
    assert.equal(document.getPage(0).node.Annots()?.size() ?? 0, 0);
  });

  test('sets /SigFlags to 3 and adds /Fields to a form that lacks them', async () => {
    const source = await PDFDocument.load(await textPdf(1));
    source.catalog.set(PDFName.of('AcroForm'), source.context.obj({ SigFlags: 1, DA: '/Helv 0 Tf 0 g' }));
    const { bytes } = await prepareSignature(await source.save(), 'ANA', SIGNED_AT);
    const acroForm = (await PDFDocument.load(bytes)).catalog.lookup(PDFName.of('AcroForm'), PDFDict);
    assert.equal(String(acroForm.get(PDFName.of('SigFlags'))), '3');
    assert.match(String(acroForm.get(PDFName.of('Fields'))), /^\[ \d+ 0 R \]$/);
    assert.ok(acroForm.has(PDFName.of('DA')));
  });

  test('refuses more than one stamp for a signed PDF', async () => {
    const stamps = [0, 1].map((pageIndex) => ({ pageIndex, rect: [10, 20, 230, 76] }));
    await assert.rejects(prepareSignature(await signedFieldPdf(), 'ANA', SIGNED_AT, stamps), {
      message: 'a signed PDF gets one stamp per signature, not 2',
    });
  });
});
