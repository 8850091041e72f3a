import {
  PDFArray,
  PDFCatalog,
  PDFDict,
  PDFDocument,
  PDFName,
  PDFPageLeaf,
  PDFPageTree,
  PDFObjectStreamParser,
  PDFParser,
  PDFRawStream,
  PDFXRefStreamParser,
} from 'pdf-lib';
import { decodeBounded } from './bounded-decode.js';
import { verifyCrossReference } from './cross-reference.js';
import { listFields, signedFieldCount } from './form-fields.js';
import { recordOrigins } from './load-origins.js';
import './pdf-lib-speedups.js';
import { peekPrepared, rememberPrepared, takePrepared } from './prepared-documents.js';

const DEEPEST_PAGE_TREE = 256;

// pdf-lib reads every entry of each cross-reference stream it meets, only to throw them away: it
// takes objects front to back. A stream whose /Index or /Size claims millions of entries kept that
// loop (and pdf-lib's cache of references) going for minutes. The entries are read by the
// engine's own reader, within bounds; pdf-lib still takes the stream's trailer entries.
PDFXRefStreamParser.prototype.parseEntries = () => [];

// pdf-lib decodes every object stream whole before it parses it; it gets the data decoded within
// bounds instead.
const parseObjectStream = PDFObjectStreamParser.forStream;
PDFObjectStreamParser.forStream = (stream, shouldWaitForTick) => {
  const decoded = decodeBounded(stream, 'an object stream');
  const dict = stream.dict.clone();
  dict.delete(PDFName.of('Filter'));
  dict.delete(PDFName.of('DecodeParms'));
  return parseObjectStream(PDFRawStream.of(dict, decoded), shouldWaitForTick);
};

// pdf-lib takes the catalog and the page tree as well formed and, on anything else, fails deep
// inside with a TypeError or, on a tree that loops, a stack overflow. They are checked once here,
// without recursion, before anything uses them.
function checkPageTree(document) {
  const { context } = document;
  const root = context.trailerInfo.Root;
  if (!(document.catalog instanceof PDFCatalog)) {
    throw new Error(`the PDF's catalog ${root ?? '(none)'} is not a /Catalog dictionary`);
  }
  const pagesRef = document.catalog.get(PDFName.of('Pages'));
  const pages = context.lookup(pagesRef);
  if (!(pages instanceof PDFPageTree)) {
    throw new Error(`the PDF's page tree ${pagesRef ?? '(none)'} is not a /Pages dictionary`);
  }
  const seen = new Set([pages]);
  const pending = [{ node: pages, ref: pagesRef, depth: 1 }];
  while (pending.length > 0) {
    const { node, ref, depth } = pending.pop();
    const kids = node.lookupMaybe(PDFName.of('Kids'), PDFArray);
    if (!kids) throw new Error(`page tree node ${ref} has no /Kids array`);
    for (const kidRef of kids.asArray()) {
      const kid = context.lookup(kidRef);
      if (!(kid instanceof PDFPageTree || kid instanceof PDFPageLeaf)) {
        throw new Error(`page tree node ${ref} lists ${kidRef}, which is neither a page nor a page tree node`);
      }
      if (seen.has(kid)) throw new Error(`the PDF's page tree reaches ${kidRef} twice`);
      seen.add(kid);
      if (kid instanceof PDFPageTree) {
        if (depth >= DEEPEST_PAGE_TREE) {
          throw new Error(`the PDF's page tree is deeper than ${DEEPEST_PAGE_TREE} levels`);
        }
        pending.push({ node: kid, ref: kidRef, depth: depth + 1 });
      }
    }
  }
}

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
  checkPageTree(document);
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

const isSignatureValue = (object) =>
  object instanceof PDFDict && object.has(PDFName.of('ByteRange')) && object.has(PDFName.of('Contents'));

// A signature value anywhere in the file, listed by the form or not: a later revision may drop the
// form, or the field from it, while the signed bytes stay, and rewriting the file whole would then
// break that signature.
function holdsSignatureValue(context) {
  for (const [, object] of context.enumerateIndirectObjects()) {
    if (isSignatureValue(object)) return true;
    if (object instanceof PDFDict && isSignatureValue(object.get(PDFName.of('V')))) return true;
  }
  return false;
}

// Whether the PDF must only ever be extended by incremental updates.
export function isSigned(document) {
  return signedFieldCount(existingFields(document)) > 0 || holdsSignatureValue(document.context);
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
  const hasCatalog = document.catalog instanceof PDFCatalog;
  const signed = hasCatalog && isSigned(document);
  // A catalog pdf-lib cannot use may be one redefined after the file's end: the cross-reference
  // check names that cause before the page tree check refuses the catalog.
  const crossReference = signed || !hasCatalog ? verifyCrossReference(bytes, document) : undefined;
  checkPageTree(document);
  if (signed) {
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
