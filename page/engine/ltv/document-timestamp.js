// A document time-stamp (PAdES B-LTA): an RFC 3161 token over the whole document as it stands,
// validation data included, in a further incremental update, so that the data keeps its proof of
// existence after the algorithms and keys it relies on weaken. It is an invisible signature
// field whose value is a /DocTimeStamp dictionary holding the token itself as its /Contents.

import { digestAroundHole } from '../cms/cms.js';
import { requestTimestampForDigest } from '../cms/timestamp.js';
import { listFields, nextFieldName } from '../pdf/form-fields.js';
import { snapshotObjects, writeIncrementalUpdate } from '../pdf/incremental-writer.js';
import { openForUpdate } from '../pdf/pdf-document.js';
import { addSignatureField, fillByteRange, fillContents } from '../pdf/signature-field.js';
import { DOCUMENT_TIMESTAMP_SUB_FILTER } from './pdf-signatures.js';

// Adds a document time-stamp to a PDF, its token obtained through `timestamp`, the same
// time-stamp transport a signing uses (request bytes → response bytes). Any failure of the
// time-stamp is a TimestampError. Result: { pdf, field }.
export async function addDocumentTimestamp(bytes, { timestamp } = {}) {
  if (typeof timestamp !== 'function') throw new Error('a document time-stamp needs a time-stamp transport');
  const { document, crossReference, formsAsRead } = openForUpdate(bytes);
  if (document.getPageCount() === 0) throw new Error('the PDF has no pages');
  const snapshot = snapshotObjects(document, crossReference, formsAsRead);
  // An invisible field: a widget of no size on the first page, as every signature field has one.
  const acroForm = document.catalog.getOrCreateAcroForm().dict;
  const field = nextFieldName(listFields(acroForm));
  const byteRangePlaceholder = addSignatureField(document, acroForm, {
    name: field,
    type: 'DocTimeStamp',
    subFilter: DOCUMENT_TIMESTAMP_SUB_FILTER,
    pageIndex: 0,
    rect: [0, 0, 0, 0],
  });
  const pdf = writeIncrementalUpdate(bytes, document, snapshot);

  const { contentsStart, contentsEnd } = fillByteRange(pdf, bytes.length, byteRangePlaceholder);
  const token = await requestTimestampForDigest(await digestAroundHole(pdf, contentsStart, contentsEnd), timestamp);
  fillContents(pdf, contentsStart, token, 'time-stamp token');
  return { pdf, field };
}
