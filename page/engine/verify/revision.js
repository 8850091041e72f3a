// One revision of a PDF as a viewer reads it: the file up to a given length, its objects taken
// from where that revision's cross-reference data points, each read only when asked for. Signature
// checks read a handful of objects, so a document of a thousand pages is never loaded whole.

import { PDFContext, PDFRef } from 'pdf-lib';
import { readCrossReference } from '../pdf/cross-reference.js';
import { readOnDemand } from '../pdf/objects-on-demand.js';

export function openRevision(bytes, length = bytes.length) {
  const fileBytes = length === bytes.length ? bytes : bytes.subarray(0, length);
  const crossReference = readCrossReference(fileBytes);
  const { entries } = crossReference;
  const context = PDFContext.create();
  readOnDemand(context, fileBytes, crossReference);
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
