// pdf-lib's context looks objects up in its map of indirect objects; a map that reads an object
// on a miss makes every lookup through pdf-lib's dictionaries and arrays follow the file's
// cross-reference data, the way a viewer reads it. A task that needs a handful of objects (a
// signature check, validation data, a document time-stamp) then never loads a document of
// ninety thousand objects whole.

import { canonicalForm } from './canonical-form.js';
import { readCompressedObject, readObjectAt } from './cross-reference.js';

class ObjectsReadOnDemand extends Map {
  #read;
  #formsAsRead;

  constructor(read, formsAsRead) {
    super();
    this.#read = read;
    this.#formsAsRead = formsAsRead;
  }

  get(ref) {
    if (!super.has(ref)) {
      const object = this.#read(ref);
      if (object === undefined) return undefined;
      super.set(ref, object);
      this.#formsAsRead?.set(ref, canonicalForm(object));
    }
    return super.get(ref);
  }
}

/**
 * Points `context` at the objects of `bytes` that `crossReference` (readCrossReference's) lists,
 * each read when first looked up. With `formsAsRead` (a Map), the canonical form of each object
 * as it was read is kept there, whenever it is read.
 */
export function readOnDemand(context, bytes, crossReference, formsAsRead) {
  const { entries } = crossReference;
  const objectStreams = new Map();
  const read = (ref) => {
    const entry = entries.get(ref.objectNumber);
    if (!entry || entry.type === 'free') return undefined;
    if (entry.type === 'offset') {
      if (entry.generation !== ref.generationNumber) return undefined;
      return readObjectAt(bytes, entry.offset, ref, context);
    }
    if (ref.generationNumber !== 0) return undefined;
    return readCompressedObject(bytes, entries, entry, ref.objectNumber, context, objectStreams);
  };
  context.indirectObjects = new ObjectsReadOnDemand(read, formsAsRead);
}
