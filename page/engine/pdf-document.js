import { ParseSpeeds, PDFDict, PDFDocument, PDFName } from 'pdf-lib';
import { verifyCrossReference } from './cross-reference.js';
import { listFields, signedFieldCount } from './form-fields.js';

// No producer or modification date is written, an invalid object fails the
// loading instead of being skipped, and pdf-lib refuses encrypted files.
const LOAD_OPTIONS = {
  updateMetadata: false,
  throwOnInvalidObject: true,
  parseSpeed: ParseSpeeds.Fastest,
};

async function loadUnverified(bytes) {
  return PDFDocument.load(bytes, LOAD_OPTIONS);
}

export async function loadPdf(bytes) {
  const document = await loadUnverified(bytes);
  const crossReference = verifyCrossReference(bytes, document);
  return { document, crossReference };
}

export function existingFields(document) {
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
    verifyCrossReference(bytes, document);
    return new Uint8Array(bytes);
  }
  return fullSave(document);
}

export async function countSignatures(bytes) {
  const { document } = await loadPdf(bytes);
  return signedFieldCount(existingFields(document));
}
