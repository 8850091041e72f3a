// One revision of a PDF as a viewer reads it: the file up to a given length, its objects taken
// from where that revision's cross-reference data points, each read only when asked for. Signature
// checks read a handful of objects, so a document of a thousand pages is never loaded whole.

import { PDFContext, PDFRef } from 'pdf-lib';
import { readCompressedObject, readCrossReference, readObjectAt } from '../pdf/cross-reference.js';

// pdf-lib's context looks objects up in this map; reading on a miss makes every lookup through
// pdf-lib's dictionaries and arrays follow the revision's cross-reference data.
class ObjectsReadOnDemand extends Map {
  constructor(read) {
    super();
    this.read = read;
  }

  get(ref) {
    if (!super.has(ref)) super.set(ref, this.read(ref));
    return super.get(ref);
  }
}

export function openRevision(bytes, length = bytes.length) {
  const fileBytes = length === bytes.length ? bytes : bytes.subarray(0, length);
  const crossReference = readCrossReference(fileBytes);
  const { entries } = crossReference;
  const context = PDFContext.create();
  const objectStreams = new Map();
  const read = (ref) => {
    const entry = entries.get(ref.objectNumber);
    if (!entry || entry.type === 'free') return undefined;
    if (entry.type === 'offset') {
      if (entry.generation !== ref.generationNumber) return undefined;
      return readObjectAt(fileBytes, entry.offset, ref, context);
    }
    if (ref.generationNumber !== 0) return undefined;
    return readCompressedObject(fileBytes, entries, entry, ref.objectNumber, context, objectStreams);
  };
  context.indirectObjects = new ObjectsReadOnDemand(read);
  context.trailerInfo.Root = crossReference.root;
  return {
    bytes: fileBytes,
    crossReference,
    context,
    lookup: (object, ...types) => context.lookup(object, ...types),
    // Where the object's bytes live: its own offset, or that of the object stream holding it.
    locationOf(ref) {
      const entry = entries.get(ref.objectNumber);
      if (!entry || entry.type === 'free') return undefined;
      if (entry.type === 'offset') return { offset: entry.offset };
      const holder = entries.get(entry.stream);
      return { offset: holder?.offset, stream: entry.stream, index: entry.index };
    },
    refs() {
      const refs = [];
      for (const [number, entry] of entries) {
        if (entry.type !== 'free') refs.push(PDFRef.of(number, entry.type === 'offset' ? entry.generation : 0));
      }
      return refs;
    },
  };
}
