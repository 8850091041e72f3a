import { PDFContext, PDFRawStream } from 'pdf-lib';
import { canonicalForm, sameCanonicalForm } from './canonical-form.js';
import { readCrossReference, readObjectAt } from './cross-reference.js';
import { loadPdf } from './pdf-document.js';
import { moveStreamData } from './pdf-lib/index.js';

// Opening a PDF loads it, and signing it later would load the prepared bytes again from the
// start: for a 1000-page manual that second reading is most of the signing's time. So preparing
// gives a handle that owns the prepared bytes and keeps the document loaded from them; signing
// takes the handle and uses that document instead of reading the bytes again. Callers only ever
// get copies of the bytes, so the document signed is the one prepared, whatever happens to those
// copies. The engine keeps nothing else: the handle's state goes when its holder lets it go.

// Streams above this size are pointed at their copy inside the prepared bytes; smaller ones are
// copied out. Either way the document stops holding the file it was read from, so that a large
// scan is not held twice while it stays open.
const SHARED_STREAM_BYTES = 256 * 1024;

function rawStreams(document) {
  return document.context.enumerateIndirectObjects().filter(([, object]) => object instanceof PDFRawStream);
}

// A signed PDF is prepared as a copy of its bytes, object for object at the same offsets.
function moveStreamsToCopy(document, original, copy) {
  for (const [, stream] of rawStreams(document)) {
    const { contents } = stream;
    if (contents.buffer !== original.buffer) continue;
    const start = contents.byteOffset - original.byteOffset;
    moveStreamData(stream, copy.subarray(start, start + contents.length));
  }
}

// An unsigned PDF is prepared as a full save: each large stream is found through the saved
// file's cross-reference table, read there and checked to be the same object.
function moveStreamsToSave(document, original, saved) {
  const large = [];
  for (const [ref, stream] of rawStreams(document)) {
    if (stream.contents.buffer !== original.buffer) continue;
    if (stream.contents.length < SHARED_STREAM_BYTES) moveStreamData(stream, stream.contents.slice());
    else large.push([ref, stream]);
  }
  if (large.length === 0) return true;
  const { entries } = readCrossReference(saved);
  const context = PDFContext.create();
  for (const [ref, stream] of large) {
    const entry = entries.get(ref.objectNumber);
    if (entry?.type !== 'offset') return false;
    const reread = readObjectAt(saved, entry.offset, ref, context);
    if (!(reread instanceof PDFRawStream) || !sameCanonicalForm(canonicalForm(stream), canonicalForm(reread))) {
      return false;
    }
    moveStreamData(stream, reread.contents);
  }
  return true;
}

let bytesOf;

// A prepared PDF: its bytes, as the viewer shows them and as they get signed, the number of its
// signed signature fields, and while no signing has taken it, the document loaded from the bytes.
export class PreparedPdf {
  #bytes;
  #signatures;
  #loaded;
  #showsAsRead;

  // `loaded` is what loadPdf would give for `bytes`, read from `original` (for an unsigned PDF,
  // which a full save signs, without a cross-reference result), or nothing. `showsAsRead`: a
  // viewer shows of `original` exactly what it shows of `bytes`.
  constructor(bytes, signatures, original, loaded, { showsAsRead = false } = {}) {
    this.#bytes = bytes;
    this.#signatures = signatures;
    this.#showsAsRead = showsAsRead;
    if (loaded?.crossReference) moveStreamsToCopy(loaded.document, original, bytes);
    else if (loaded && !moveStreamsToSave(loaded.document, original, bytes)) return;
    this.#loaded = loaded;
  }

  static {
    // For the engine's own reading; callers get copies.
    bytesOf = (prepared) => prepared.#bytes;
  }

  get signatures() {
    return this.#signatures;
  }

  get showsAsRead() {
    return this.#showsAsRead;
  }

  get byteLength() {
    return this.#bytes.length;
  }

  // The prepared bytes as an array of the caller's own.
  copyBytes() {
    return this.#bytes.slice();
  }

  // The document loaded from the bytes, given up since the caller changes it: the kept one once,
  // then each time a new reading.
  async takeLoaded() {
    const loaded = this.#loaded ?? (await loadPdf(this.#bytes));
    this.#loaded = undefined;
    return loaded;
  }

  // Loads the bytes again after a signing took the document, so that a further signing (after a
  // cancelled save, or without the time-stamp that failed) finds it loaded as the first did.
  // Meant for idle time, as in a worker while the page waits for the user.
  async keepLoaded() {
    this.#loaded ??= await loadPdf(this.#bytes);
  }
}

export { bytesOf };
