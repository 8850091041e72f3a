import { PDFDict, PDFDocument, PDFName, PDFParser } from 'pdf-lib';
import { verifyCrossReference } from './cross-reference.js';
import { listFields, signedFieldCount } from './form-fields.js';
import { recordOrigins } from './load-origins.js';
import './pdf-lib-speedups.js';
import { peekPrepared, rememberPrepared, takePrepared } from './prepared-documents.js';

// pdf-lib's loading, front to back, with these options: no producer or
// modification date is written, an invalid object fails the loading instead
// of being skipped, and encrypted files are refused. Stream data stays a view
// of the given bytes instead of a copy, so that a large scan is held once.
async function loadUnverified(bytes) {
  const parser = PDFParser.forBytesWithOptions(bytes, Infinity, true, false);
  parser.bytes.slice = (start, end) => bytes.subarray(start, end);
  recordOrigins(parser);
  const context = await parser.parseDocument();
  return new PDFDocument(context, false, false);
}

export async function loadPdf(bytes) {
  const document = await loadUnverified(bytes);
  const crossReference = verifyCrossReference(bytes, document);
  return { document, crossReference };
}

// loadPdf for a signing, which changes the document: the bytes preparePdf returned give the
// document it loaded (for an unsigned PDF without a cross-reference result: a full save needs
// none).
export async function loadPdfForSigning(bytes) {
  return (await takePrepared(bytes)) ?? loadPdf(bytes);
}

// Loads prepared bytes again after a signing took their document, so that a further signing of
// them (after a cancelled save, or without the time-stamp that failed) finds them loaded as the
// first one did. Meant for idle time, as in a worker while the page waits for the user.
export async function keepPreparedLoaded(bytes) {
  if (await peekPrepared(bytes)) return;
  await rememberPrepared(bytes, bytes, await loadPdf(bytes));
}

function existingFields(document) {
  const acroForm = document.catalog.lookupMaybe(PDFName.of('AcroForm'), PDFDict);
  return acroForm ? listFields(acroForm) : [];
}

export function isSigned(document) {
  return signedFieldCount(existingFields(document)) > 0;
}

// One revision, every object once, a classic cross-reference table, no object
// streams; other form fields keep the appearances they have.
export async function fullSave(document) {
  return document.save({
    useObjectStreams: false,
    updateFieldAppearances: false,
    addDefaultPage: true,
    objectsPerTick: Infinity,
  });
}

// What the viewer shows and what later gets signed: an unsigned PDF is
// rewritten once as one revision; a signed one must stay byte for byte as it
// is, so it is only checked.
export async function preparePdf(bytes) {
  const document = await loadUnverified(bytes);
  if (isSigned(document)) {
    const crossReference = verifyCrossReference(bytes, document);
    const prepared = new Uint8Array(bytes);
    await rememberPrepared(prepared, bytes, { document, crossReference });
    return prepared;
  }
  // The blank page that a save adds to a document without pages is not the page a reading of
  // the saved file gives, so such a document is read again when it is signed.
  const hasPages = document.getPageCount() > 0;
  const prepared = await fullSave(document);
  if (hasPages) await rememberPrepared(prepared, bytes, { document, crossReference: undefined });
  return prepared;
}

export async function countSignatures(bytes) {
  const { document } = (await peekPrepared(bytes)) ?? (await loadPdf(bytes));
  return signedFieldCount(existingFields(document));
}
