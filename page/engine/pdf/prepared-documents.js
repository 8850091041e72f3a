import { PDFContext, PDFRawStream } from 'pdf-lib';
import { canonicalForm, sameCanonicalForm } from './canonical-form.js';
import { readCrossReference, readObjectAt } from './cross-reference.js';

// Opening a PDF loads it, and signing it later would load the prepared bytes again from the
// start: for a 1000-page manual that second reading is most of the signing's time. So the loaded
// document is kept beside the bytes preparePdf returned, for as long as the caller holds those
// very bytes, and signing takes it instead of reading them again. Each document is taken once,
// since signing changes it; a fingerprint of the bytes guards against a caller that changed them
// in the meantime. Any other bytes are loaded as usual.

const preparedDocuments = new WeakMap();

// Streams above this size are pointed at their copy inside the prepared bytes; smaller ones are
// copied out. Either way the document stops holding the file it was read from, so that a large
// scan is not held twice while it stays open.
const SHARED_STREAM_BYTES = 256 * 1024;

// Catches a caller that changed the bytes after preparing them, not an adversary (who could hand
// any bytes to sign anyway): two multiplicative hashes over the 32-bit words, position-sensitive
// since each step depends on the one before. Web Crypto's SHA-256 would copy a 50 MB scan first.
function fingerprint(bytes) {
  const start = (4 - (bytes.byteOffset % 4)) % 4;
  const words = Math.max(0, Math.floor((bytes.length - start) / 4));
  const aligned = new Int32Array(bytes.buffer, bytes.byteOffset + Math.min(start, bytes.length), words);
  let first = 0x811c9dc5 ^ bytes.length;
  let second = 0x27d4eb2f;
  for (let index = 0; index < aligned.length; index += 1) {
    const word = aligned[index];
    first = Math.imul(first ^ word, 0x9e3779b1);
    second = Math.imul((second + word) | 0, 0x85ebca77) ^ (second >>> 15);
  }
  const unaligned = [...bytes.subarray(0, start), ...bytes.subarray(start + 4 * words)];
  for (const byte of unaligned) first = Math.imul(first ^ byte, 0x9e3779b1);
  return [first, second, bytes.length];
}

function sameFingerprint(first, second) {
  return first.every((value, index) => value === second[index]);
}

function rawStreams(document) {
  return document.context.enumerateIndirectObjects().filter(([, object]) => object instanceof PDFRawStream);
}

// A signed PDF is prepared as a copy of its bytes, object for object at the same offsets.
function moveStreamsToCopy(document, original, copy) {
  for (const [, stream] of rawStreams(document)) {
    const { contents } = stream;
    if (contents.buffer !== original.buffer) continue;
    const start = contents.byteOffset - original.byteOffset;
    stream.contents = copy.subarray(start, start + contents.length);
  }
}

// An unsigned PDF is prepared as a full save: each large stream is found through the saved
// file's cross-reference table, read there and checked to be the same object.
function moveStreamsToSave(document, original, saved) {
  const large = [];
  for (const [ref, stream] of rawStreams(document)) {
    if (stream.contents.buffer !== original.buffer) continue;
    if (stream.contents.length < SHARED_STREAM_BYTES) stream.contents = stream.contents.slice();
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
    stream.contents = reread.contents;
  }
  return true;
}

// `loaded` is what loadPdf gives for the prepared bytes: the document, and for a signed PDF its
// cross-reference result (an unsigned one is signed by a full save, which needs none).
export async function rememberPrepared(prepared, original, loaded) {
  if (loaded.crossReference) moveStreamsToCopy(loaded.document, original, prepared);
  else if (!moveStreamsToSave(loaded.document, original, prepared)) return;
  preparedDocuments.set(prepared, { loaded, fingerprint: fingerprint(prepared) });
}

async function lookUp(bytes) {
  const kept = preparedDocuments.get(bytes);
  if (!kept) return undefined;
  if (sameFingerprint(kept.fingerprint, fingerprint(bytes))) return kept;
  preparedDocuments.delete(bytes);
  return undefined;
}

// The loaded document of bytes that preparePdf returned, unchanged, without giving it up.
export async function peekPrepared(bytes) {
  return (await lookUp(bytes))?.loaded;
}

// The same, given up: the caller may change the document.
export async function takePrepared(bytes) {
  const kept = await lookUp(bytes);
  preparedDocuments.delete(bytes);
  return kept?.loaded;
}

export function forgetPrepared(bytes) {
  preparedDocuments.delete(bytes);
}
