import { PDFStream } from 'pdf-lib';
import { bytesToText } from './byte-text.js';

// The one written form of an object that both the cross-reference check and
// the incremental writer use: pdf-lib's serialisation, a stream being its
// dictionary with /Length set to the stored data's length, then that data.
export function serialise(object) {
  const bytes = new Uint8Array(object.sizeInBytes());
  object.copyBytesInto(bytes, 0);
  return bytes;
}

// The canonical form split in two: the text of everything but a stream's data,
// and that data itself, kept as the stored array so that large images are
// compared without being copied.
export function canonicalForm(object) {
  if (object instanceof PDFStream) {
    object.updateDict();
    return { head: bytesToText(serialise(object.dict)), data: object.getContents() };
  }
  return { head: bytesToText(serialise(object)), data: null };
}

export function sameCanonicalForm(first, second) {
  if (first.head !== second.head) return false;
  if (first.data === second.data) return true;
  if (!first.data || !second.data || first.data.length !== second.data.length) return false;
  for (let index = 0; index < first.data.length; index += 1) {
    if (first.data[index] !== second.data[index]) return false;
  }
  return true;
}
