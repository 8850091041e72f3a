// The signatures and document time-stamps of a loaded PDF, as long-term validation needs them:
// each one's field, its /Contents value and the DER CMS at its start.

import '#web-crypto';
import { PDFArray, PDFDict, PDFHexString, PDFName, PDFNumber, PDFString } from 'pdf-lib';
import { listFields } from '../pdf/form-fields.js';
import { readingFailure } from '../cms/der-reader.js';
import { cmsPrefix } from './signature-cms.js';

export const DOCUMENT_TIMESTAMP_SUB_FILTER = 'ETSI.RFC3161';

function contentsBytes(value) {
  if (value instanceof PDFHexString) return value.asBytes();
  if (value instanceof PDFString) return value.asBytes();
  return null;
}

// The key of a signature's entry in the document security store's /VRI: the upper-case
// hexadecimal SHA-1 of its whole /Contents value, the zero padding after the CMS included.
export async function vriKey(contents) {
  const digest = new Uint8Array(await globalThis.crypto.subtle.digest('SHA-1', contents));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0'))
    .join('')
    .toUpperCase();
}

// Where a signature's byte ranges end: the length of the revision it signed.
function coveredLength(value) {
  const range = value.lookupMaybe(PDFName.of('ByteRange'), PDFArray)?.asArray() ?? [];
  const numbers = range.map((number) => (number instanceof PDFNumber ? number.asNumber() : 0));
  return numbers.length === 4 ? numbers[2] + numbers[3] : 0;
}

// Signed signature fields in form order: { name, dictionary, documentTimestamp, contents, cms (or
// null, with cmsError saying why), coveredLength }.
export function signaturesOf(document) {
  const acroForm = document.catalog.lookupMaybe(PDFName.of('AcroForm'), PDFDict);
  const fields = acroForm ? listFields(acroForm) : [];
  const signatures = [];
  for (const field of fields) {
    if (!field.isSignature) continue;
    const value = field.dictionary.lookupMaybe(PDFName.of('V'), PDFDict);
    const contents = value && contentsBytes(value.lookup(PDFName.of('Contents')));
    if (!contents) continue;
    const subFilter = value.lookupMaybe(PDFName.of('SubFilter'), PDFName)?.decodeText();
    // A /Contents without a CMS is reported for its signature, not for the whole document.
    let cms = null;
    let cmsError = null;
    try {
      cms = cmsPrefix(contents);
    } catch (error) {
      cmsError = `the /Contents of signature field ${field.name} holds no CMS: ${readingFailure(error)}`;
    }
    signatures.push({
      name: field.name,
      dictionary: value,
      documentTimestamp: subFilter === DOCUMENT_TIMESTAMP_SUB_FILTER,
      contents,
      cms,
      cmsError,
      coveredLength: coveredLength(value),
    });
  }
  return signatures;
}
