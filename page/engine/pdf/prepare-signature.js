import { StandardFonts } from 'pdf-lib';
import { buildAppearance, drawStampOnPage } from '../stamp/appearance.js';
import { listFields, nextFieldName, signatureFieldNames } from './form-fields.js';
import { snapshotObjects, writeIncrementalUpdate } from './incremental-writer.js';
import { fullSave, isSigned, loadPdf } from './pdf-document.js';
import { addSignatureField } from './signature-field.js';
import { defaultStamp, validateStamps } from '../stamp/stamps.js';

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
  const byteRangePlaceholder = addSignatureField(document, acroForm, {
    name: nextFieldName(fields, signatureFieldNames(document.context)),
    type: 'Sig',
    subFilter: 'ETSI.CAdES.detached',
    signingTime,
    pageIndex: placed[0].pageIndex,
    rect: placed[0].rect,
    appearance: appearances[0],
  });

  if (!signed) return { bytes: await fullSave(document), byteRangePlaceholder, newBytesStart: 0 };
  await document.flush();
  return {
    bytes: writeIncrementalUpdate(bytes, document, snapshot),
    byteRangePlaceholder,
    newBytesStart: bytes.length,
  };
}
