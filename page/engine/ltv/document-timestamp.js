// A document time-stamp (PAdES B-LTA): an RFC 3161 token over the whole document as it stands,
// validation data included, in a further incremental update, so that the data keeps its proof of
// existence after the algorithms and keys it relies on weaken. It is an invisible signature
// field whose value is a /DocTimeStamp dictionary holding the token itself as its /Contents.

import { PDFArray, PDFHexString, PDFName, PDFNumber, PDFString } from 'pdf-lib';
import { digestAroundHole } from '../cms/cms.js';
import { hex } from '../bytes.js';
import { requestTimestampForDigest } from '../cms/timestamp.js';
import { bytesToText, textToBytes } from '../pdf/byte-text.js';
import { serialise } from '../pdf/canonical-form.js';
import { listFields, nextFieldName } from '../pdf/form-fields.js';
import { snapshotObjects, writeIncrementalUpdate } from '../pdf/incremental-writer.js';
import { loadPdf } from '../pdf/pdf-document.js';
import { CONTENTS_PLACEHOLDER, CONTENTS_RESERVED_BYTES } from '../pdf/prepare-signature.js';
import { findOnce } from '../sign-pdf.js';
import { DOCUMENT_TIMESTAMP_SUB_FILTER } from './pdf-signatures.js';

const BYTE_RANGE_MARK = '**********';
const SIGNATURE_FIELD_FLAGS = 3; // signatures exist, append only
const PRINT_FLAG = 4;

function addToArray(holder, key, ref) {
  const array = holder.lookupMaybe(PDFName.of(key), PDFArray);
  if (array) array.push(ref);
  else holder.set(PDFName.of(key), holder.context.obj([ref]));
}

// The field, its /DocTimeStamp value with placeholders, and the widget of no size on the first
// page that every signature field has.
function addTimestampField(document) {
  const { context } = document;
  const acroForm = document.catalog.getOrCreateAcroForm().dict;
  const field = nextFieldName(listFields(acroForm));
  const byteRange = context.obj([0, BYTE_RANGE_MARK, BYTE_RANGE_MARK, BYTE_RANGE_MARK]);
  const value = context.register(
    context.obj({
      Type: 'DocTimeStamp',
      Filter: 'Adobe.PPKLite',
      SubFilter: DOCUMENT_TIMESTAMP_SUB_FILTER,
      ByteRange: byteRange,
      Contents: PDFHexString.of(CONTENTS_PLACEHOLDER.slice(1, -1)),
    }),
  );
  const page = document.getPage(0);
  const widget = context.register(
    context.obj({
      Type: 'Annot',
      Subtype: 'Widget',
      FT: 'Sig',
      F: PRINT_FLAG,
      T: PDFString.of(field),
      Rect: [0, 0, 0, 0],
      P: page.ref,
      V: value,
    }),
  );
  addToArray(page.node, 'Annots', widget);
  addToArray(acroForm, 'Fields', widget);
  acroForm.set(PDFName.of('SigFlags'), PDFNumber.of(SIGNATURE_FIELD_FLAGS));
  return { byteRangePlaceholder: bytesToText(serialise(byteRange)), field };
}

// Adds a document time-stamp to a PDF, its token obtained through `timestamp`, the same
// time-stamp transport a signing uses (request bytes → response bytes). Any failure of the
// time-stamp is a TimestampError. Result: { pdf, field }.
export async function addDocumentTimestamp(bytes, { timestamp } = {}) {
  if (typeof timestamp !== 'function') throw new Error('a document time-stamp needs a time-stamp transport');
  const { document, crossReference } = await loadPdf(bytes);
  if (document.getPageCount() === 0) throw new Error('the PDF has no pages');
  const snapshot = snapshotObjects(document, crossReference);
  const { byteRangePlaceholder, field } = addTimestampField(document);
  const pdf = writeIncrementalUpdate(bytes, document, snapshot);

  const start = bytes.length;
  const searched = pdf.subarray(start);
  const contentsStart = start + findOnce(searched, CONTENTS_PLACEHOLDER, 'the /Contents placeholder');
  const contentsEnd = contentsStart + CONTENTS_PLACEHOLDER.length;
  const byteRange = `[0 ${contentsStart} ${contentsEnd} ${pdf.length - contentsEnd}]`.padEnd(
    byteRangePlaceholder.length,
    ' ',
  );
  pdf.set(textToBytes(byteRange), start + findOnce(searched, byteRangePlaceholder, 'the /ByteRange placeholder'));

  const token = await requestTimestampForDigest(await digestAroundHole(pdf, contentsStart, contentsEnd), timestamp);
  if (token.length > CONTENTS_RESERVED_BYTES) {
    throw new Error(
      `the time-stamp token takes ${token.length} bytes but only ${CONTENTS_RESERVED_BYTES} are reserved`,
    );
  }
  pdf.set(textToBytes(hex(token)), contentsStart + 1);
  return { pdf, field };
}
