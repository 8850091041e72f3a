import { PDFArray, PDFCatalog, PDFContext, PDFDict, PDFDocument, PDFName, PDFPageLeaf, PDFPageTree } from 'pdf-lib';
import { readCrossReference, readsAsLoaded, verifyCrossReference } from './cross-reference.js';
import { listFields, signedFieldCount } from './form-fields.js';
import { readOnDemand } from './objects-on-demand.js';
import { loadFrontToBack } from './pdf-lib/index.js';
import { PreparedPdf } from './prepared-documents.js';

const DEEPEST_PAGE_TREE = 256;
// Cross-reference tables write a generation in five digits; object numbers stop at the largest
// that PDF readers take.
const LARGEST_GENERATION = 65535;
const LARGEST_OBJECT_NUMBER = 8388607;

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
  checkParents(context, seen);
}

// pdf-lib takes a page's inherited attributes (media box, resources, rotation) by climbing its
// /Parent entries, which need not be the nodes that list it: each must be a page tree node, and
// the climb must end.
function checkParents(context, nodes) {
  const ending = new Set();
  for (const node of nodes) {
    const climbed = [];
    let current = node;
    while (!ending.has(current)) {
      climbed.push(current);
      const parentRef = current.get(PDFName.of('Parent'));
      const parent = context.lookup(parentRef);
      if (parent === undefined) break;
      if (!(parent instanceof PDFPageTree)) {
        throw new Error(`the PDF's page tree names ${parentRef} as a /Parent, which is not a /Pages dictionary`);
      }
      if (climbed.length > DEEPEST_PAGE_TREE) {
        throw new Error(`the /Parent entries of the PDF's page tree loop or climb over ${DEEPEST_PAGE_TREE} levels`);
      }
      current = parent;
    }
    for (const climbedNode of climbed) ending.add(climbedNode);
  }
}

// pdf-lib writes an object 0 (the head of the free list), a generation above five digits, a
// number too large for plain digits, or one object number listed twice into a table that is then
// misread from there on: the saved file would lose objects.
function checkObjectNumbers(document) {
  for (const [ref] of document.context.enumerateIndirectObjects()) {
    if (ref.objectNumber === 0) throw new Error(`the PDF defines object ${ref}, a number no object may have`);
    if (ref.objectNumber > LARGEST_OBJECT_NUMBER) {
      throw new Error(`object ${ref} has a number above ${LARGEST_OBJECT_NUMBER}, the largest a PDF may use`);
    }
    if (ref.generationNumber > LARGEST_GENERATION) {
      throw new Error(
        `object ${ref} has a generation above ${LARGEST_GENERATION}, which no cross-reference table holds`,
      );
    }
  }
}

function holdsObjectsAViewerSkips(document) {
  const numbers = new Set();
  for (const [ref] of document.context.enumerateIndirectObjects()) {
    if (ref.objectNumber === 0 || numbers.has(ref.objectNumber)) return true;
    numbers.add(ref.objectNumber);
  }
  return false;
}

export async function loadPdf(bytes) {
  const document = await loadFrontToBack(bytes);
  const crossReference = verifyCrossReference(bytes, document);
  checkPageTree(document);
  checkObjectNumbers(document);
  return { document, crossReference };
}

// A PDF opened to be extended by an incremental update: its objects read the way a viewer reads
// them, each when first needed, so that adding validation data or a document time-stamp to a
// 1000-page manual reads its page tree and form instead of its 90,000 objects. Gives what loadPdf
// gives, and `formsAsRead`: every object's canonical form as read, for the update to append only
// what then changes (snapshotObjects).
export function openForUpdate(bytes) {
  const crossReference = readCrossReference(bytes);
  const context = PDFContext.create();
  const formsAsRead = new Map();
  readOnDemand(context, bytes, crossReference, formsAsRead);
  Object.assign(context.trailerInfo, crossReference.trailer);
  const document = new PDFDocument(context, false, false);
  checkPageTree(document);
  return { document, crossReference, formsAsRead };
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

// What the viewer shows and what later gets signed: an unsigned PDF is rewritten once as one
// revision; a signed one must stay byte for byte as it is, so it is only checked. Gives the
// prepared bytes, for signing them the document they load as, and whether a viewer shows of the
// given bytes exactly what it shows of the prepared ones (`showsAsRead`): the rewrite holds the
// objects pdf-lib loaded, so it does when a viewer's reading of the given bytes meets the same.
async function prepare(bytes) {
  const document = await loadFrontToBack(bytes);
  const hasCatalog = document.catalog instanceof PDFCatalog;
  const signed = hasCatalog && isSigned(document);
  // A catalog pdf-lib cannot use may be one redefined after the file's end: the cross-reference
  // check names that cause before the page tree check refuses the catalog. Objects a viewer never
  // reads (an object 0, the generations of a number that the cross-reference data does not list)
  // are taken out the same way.
  const verified = signed || !hasCatalog || holdsObjectsAViewerSkips(document);
  const crossReference = verified ? verifyCrossReference(bytes, document) : undefined;
  checkPageTree(document);
  checkObjectNumbers(document);
  if (signed) return { prepared: new Uint8Array(bytes), loaded: { document, crossReference }, showsAsRead: true };
  // The blank page that a save adds to a document without pages is not the page a reading of
  // the saved file gives, so such a document is read again when it is signed.
  const hasPages = document.getPageCount() > 0;
  // What the check above took out, a viewer never reads either.
  const showsAsRead = hasPages && (verified || readsAsLoaded(bytes, document));
  const prepared = await fullSave(document);
  return { prepared, loaded: hasPages ? { document, crossReference: undefined } : undefined, showsAsRead };
}

export async function preparePdf(bytes) {
  return (await prepare(bytes)).prepared;
}

// preparePdf for a document that is opened to be signed: a handle that signPdf takes in place of
// the bytes, with the signature count (countSignatures of the prepared bytes).
export async function prepareDocument(bytes) {
  const { prepared, loaded, showsAsRead } = await prepare(bytes);
  const signatures = loaded?.crossReference ? signedFieldCount(existingFields(loaded.document)) : 0;
  return new PreparedPdf(prepared, signatures, bytes, loaded, { showsAsRead });
}

export async function countSignatures(bytes) {
  const { document } = await loadPdf(bytes);
  return signedFieldCount(existingFields(document));
}

// The handle of bytes that preparePdf returned earlier, for signing them where the handle that
// came with them is gone.
export async function reopenPrepared(bytes) {
  const loaded = await loadPdf(bytes);
  return new PreparedPdf(bytes, signedFieldCount(existingFields(loaded.document)), bytes, loaded);
}
