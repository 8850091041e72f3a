import { PDFArray, PDFHexString, PDFName, PDFNumber, PDFString, StandardFonts } from 'pdf-lib';
import { buildAppearance, drawStampOnPage } from '../stamp/appearance.js';
import { bytesToText } from './byte-text.js';
import { serialise } from './canonical-form.js';
import { listFields, nextFieldName, signatureFieldNames } from './form-fields.js';
import { snapshotObjects, writeIncrementalUpdate } from './incremental-writer.js';
import { fullSave, isSigned, loadPdf } from './pdf-document.js';
import { defaultStamp, validateStamps } from '../stamp/stamps.js';

export const CONTENTS_RESERVED_BYTES = 16384;
export const CONTENTS_PLACEHOLDER = `<${'0'.repeat(2 * CONTENTS_RESERVED_BYTES)}>`;
const BYTE_RANGE_MARK = '**********';
const SIGNATURE_FIELD_FLAGS = 3; // signatures exist, append only
const PRINT_FLAG = 4;

function addToArray(holder, key, ref) {
  const { context } = holder;
  const array = holder.lookupMaybe(key, PDFArray);
  if (array) array.push(ref);
  else holder.set(key, context.obj([ref]));
}

// Adds the signature dictionary, with its placeholders, and the field merged
// with its widget on the first stamp's page.
function addSignatureField(document, acroForm, fields, stamp, appearance, signingTime) {
  const { context } = document;
  const byteRange = context.obj([0, BYTE_RANGE_MARK, BYTE_RANGE_MARK, BYTE_RANGE_MARK]);
  const signature = context.register(
    context.obj({
      Type: 'Sig',
      Filter: 'Adobe.PPKLite',
      SubFilter: 'ETSI.CAdES.detached',
      ByteRange: byteRange,
      Contents: PDFHexString.of(CONTENTS_PLACEHOLDER.slice(1, -1)),
      M: PDFString.fromDate(signingTime),
    }),
  );
  const page = document.getPage(stamp.pageIndex);
  const widget = context.register(
    context.obj({
      Type: 'Annot',
      Subtype: 'Widget',
      FT: 'Sig',
      F: PRINT_FLAG,
      T: PDFString.of(nextFieldName(fields, signatureFieldNames(context))),
      Rect: stamp.rect,
      P: page.ref,
      V: signature,
      AP: { N: appearance },
    }),
  );
  addToArray(page.node, PDFName.Annots, widget);
  addToArray(acroForm, PDFName.of('Fields'), widget);
  acroForm.set(PDFName.of('SigFlags'), PDFNumber.of(SIGNATURE_FIELD_FLAGS));
  return bytesToText(serialise(byteRange));
}

// The document with one more signature whose /ByteRange and /Contents are
// still placeholders. An unsigned PDF is written out whole; a signed one only
// gets an update appended, so `newBytesStart` tells where the new bytes begin.
// `loaded` is loadPdf's result for these bytes when the caller has it already;
// it is changed on the way.
export async function prepareSignature(bytes, name, signingTime, stamps, loaded) {
  const { document, crossReference } = loaded ?? (await loadPdf(bytes));
  const pageCount = document.getPageCount();
  if (pageCount === 0) throw new Error('the PDF has no pages');
  const placed = stamps === undefined ? [defaultStamp(document)] : stamps;
  validateStamps(placed, pageCount);

  const signed = isSigned(document);
  if (signed && placed.length > 1) {
    throw new Error(`a signed PDF gets one stamp per signature, not ${placed.length}`);
  }
  // Taken before anything changes, the catalog included: a catalog without a form gets one below,
  // and only objects that differ from the snapshot are written in the update.
  const snapshot = signed ? snapshotObjects(document, crossReference) : null;
  const acroForm = document.catalog.getOrCreateAcroForm().dict;
  const fields = listFields(acroForm);

  const font = document.embedStandardFont(StandardFonts.Helvetica);
  const appearances = placed.map((stamp) => {
    const [left, bottom, right, top] = stamp.rect;
    return buildAppearance(document, font, name, signingTime, right - left, top - bottom, stamp.vertical === true);
  });
  placed.slice(1).forEach((stamp, index) => {
    drawStampOnPage(document.getPage(stamp.pageIndex), { x: stamp.rect[0], y: stamp.rect[1] }, appearances[index + 1]);
  });
  const byteRangePlaceholder = addSignatureField(document, acroForm, fields, placed[0], appearances[0], signingTime);

  if (!signed) return { bytes: await fullSave(document), byteRangePlaceholder, newBytesStart: 0 };
  await document.flush();
  return {
    bytes: writeIncrementalUpdate(bytes, document, snapshot),
    byteRangePlaceholder,
    newBytesStart: bytes.length,
  };
}
