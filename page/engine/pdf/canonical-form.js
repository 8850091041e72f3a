import { PDFStream } from 'pdf-lib';

// The one written form of an object that both the cross-reference check and
// the incremental writer use: pdf-lib's serialisation, a stream being its
// dictionary with /Length set to the stored data's length, then that data.
export function serialise(object) {
  const bytes = new Uint8Array(object.sizeInBytes());
  object.copyBytesInto(bytes, 0);
  return bytes;
}

// The canonical form split in two: the bytes of everything but a stream's
// data, and that data itself, kept as the stored array so that large images
// are compared without being copied.
export function canonicalForm(object) {
  if (object instanceof PDFStream) {
    object.updateDict();
    return { head: serialise(object.dict), data: object.getContents() };
  }
  return { head: serialise(object), data: null };
}

function sameBytes(first, second) {
  if (first.length !== second.length) return false;
  // Two readings of the same stored data are views of the same file bytes.
  if (first.buffer === second.buffer && first.byteOffset === second.byteOffset) return true;
  for (let index = 0; index < first.length; index += 1) {
    if (first[index] !== second[index]) return false;
  }
  return true;
}

export function sameCanonicalForm(first, second) {
  if (!sameBytes(first.head, second.head)) return false;
  if (first.data === null || second.data === null) return first.data === second.data;
  return sameBytes(first.data, second.data);
}
