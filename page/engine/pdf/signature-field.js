// A signature field, for a signature and a document time-stamp alike: its value dictionary with
// /ByteRange and /Contents placeholders, merged with its widget on a page, and the filling of the
// placeholders once the file around them is written.

import { PDFArray, PDFHexString, PDFName, PDFNumber, PDFString } from 'pdf-lib';
import { hex } from '../bytes.js';
import { bytesToText, textToBytes } from './byte-text.js';
import { serialise } from './canonical-form.js';

export const CONTENTS_RESERVED_BYTES = 16384;
export const CONTENTS_PLACEHOLDER = `<${'0'.repeat(2 * CONTENTS_RESERVED_BYTES)}>`;
const BYTE_RANGE_MARK = '**********';
const SIGNATURE_FIELD_FLAGS = 3; // signatures exist, append only
const PRINT_FLAG = 4;

function addToArray(holder, key, ref) {
  const array = holder.lookupMaybe(PDFName.of(key), PDFArray);
  if (array) array.push(ref);
  else holder.set(PDFName.of(key), holder.context.obj([ref]));
}

// Adds the field `name` to the form: its value (a dictionary of `type` and `subFilter`, with /M
// when a `signingTime` is given) and its widget at `rect` on page `pageIndex`, with `appearance`
// as its normal appearance when given. Returns the /ByteRange placeholder as written.
export function addSignatureField(
  document,
  acroForm,
  { name, type, subFilter, signingTime, pageIndex, rect, appearance },
) {
  const { context } = document;
  const byteRange = context.obj([0, BYTE_RANGE_MARK, BYTE_RANGE_MARK, BYTE_RANGE_MARK]);
  const value = context.register(
    context.obj({
      Type: type,
      Filter: 'Adobe.PPKLite',
      SubFilter: subFilter,
      ByteRange: byteRange,
      Contents: PDFHexString.of(CONTENTS_PLACEHOLDER.slice(1, -1)),
      ...(signingTime ? { M: PDFString.fromDate(signingTime) } : {}),
    }),
  );
  const page = document.getPage(pageIndex);
  const widget = context.register(
    context.obj({
      Type: 'Annot',
      Subtype: 'Widget',
      FT: 'Sig',
      F: PRINT_FLAG,
      T: PDFString.of(name),
      Rect: rect,
      P: page.ref,
      V: value,
      ...(appearance ? { AP: { N: appearance } } : {}),
    }),
  );
  addToArray(page.node, 'Annots', widget);
  addToArray(acroForm, 'Fields', widget);
  acroForm.set(PDFName.of('SigFlags'), PDFNumber.of(SIGNATURE_FIELD_FLAGS));
  return bytesToText(serialise(byteRange));
}

// Searches the bytes as text of one character per byte. The placeholders are
// ASCII, so searching the bytes themselves finds the same positions without
// turning a whole file into a string.
function indexOfText(bytes, text, from) {
  const pattern = textToBytes(text);
  const lastStart = bytes.length - pattern.length;
  for (let at = bytes.indexOf(pattern[0], from); at >= 0 && at <= lastStart; at = bytes.indexOf(pattern[0], at + 1)) {
    let matched = 1;
    while (matched < pattern.length && bytes[at + matched] === pattern[matched]) matched += 1;
    if (matched === pattern.length) return at;
  }
  return -1;
}

function findOnce(bytes, placeholder, label) {
  const position = indexOfText(bytes, placeholder, 0);
  if (position < 0 || indexOfText(bytes, placeholder, position + 1) >= 0) {
    throw new Error(`expected exactly one ${label} in the prepared PDF`);
  }
  return position;
}

// Writes the real /ByteRange over its placeholder in the bytes from `start` on, where the field
// was written; returns where the /Contents placeholder starts and ends.
export function fillByteRange(pdf, start, byteRangePlaceholder) {
  const searched = pdf.subarray(start);
  const contentsStart = start + findOnce(searched, CONTENTS_PLACEHOLDER, 'the /Contents placeholder');
  const contentsEnd = contentsStart + CONTENTS_PLACEHOLDER.length;
  const byteRange = `[0 ${contentsStart} ${contentsEnd} ${pdf.length - contentsEnd}]`.padEnd(
    byteRangePlaceholder.length,
    ' ',
  );
  pdf.set(textToBytes(byteRange), start + findOnce(searched, byteRangePlaceholder, 'the /ByteRange placeholder'));
  return { contentsStart, contentsEnd };
}

// Writes `der` (`what` names it in the error) into the /Contents placeholder, zero-padded.
export function fillContents(pdf, contentsStart, der, what) {
  if (der.length > CONTENTS_RESERVED_BYTES) {
    throw new Error(`the ${what} takes ${der.length} bytes but only ${CONTENTS_RESERVED_BYTES} are reserved`);
  }
  pdf.set(textToBytes(hex(der)), contentsStart + 1);
}
