// Where pdf-lib found the objects it loaded: at the top level of a file, or inside an object
// stream read from the top level. An object that the cross-reference data lists at the very
// place from which pdf-lib took it, and that was not replaced afterwards, is by construction the
// object a viewer reads there: checking it needs no second reading. Everything else is read
// again and compared.

const originsByContext = new WeakMap();

// Watches a pdf-lib document parser that has not started yet.
export function recordOrigins(parser) {
  const origins = new Map();
  // The first object parsed after an indirect object's header is that
  // object itself; the ones parsed after it are its parts.
  let awaitingTopLevel = false;
  let topLevel;
  // The objects that an object stream being unpacked hands to the document, in stream order.
  let unpacked = [];
  const parseObject = parser.parseObject;
  parser.parseObject = function parseObjectNoting() {
    if (!awaitingTopLevel) return parseObject.call(this);
    awaitingTopLevel = false;
    topLevel = parseObject.call(this);
    return topLevel;
  };
  const { context } = parser;
  const assign = context.assign;
  context.assign = function assignNoting(ref, object) {
    if (topLevel !== undefined && object !== topLevel) unpacked.push([ref, object]);
    return assign.call(this, ref, object);
  };
  const parseIndirectObject = parser.parseIndirectObject;
  parser.parseIndirectObject = function parseIndirectObjectNoting() {
    const offset = this.bytes.offset();
    awaitingTopLevel = true;
    topLevel = undefined;
    unpacked = [];
    return parseIndirectObject.call(this).then((ref) => {
      const object = this.context.lookup(ref);
      if (object !== undefined && object === topLevel) origins.set(ref, { offset, object });
      unpacked.forEach(([unpackedRef, unpackedObject], index) => {
        origins.set(unpackedRef, { stream: ref, streamOffset: offset, index, object: unpackedObject });
      });
      topLevel = undefined;
      unpacked = [];
      return ref;
    });
  };
  originsByContext.set(context, origins);
}

const originOf = (context, ref) => {
  const origin = originsByContext.get(context)?.get(ref);
  return origin !== undefined && context.lookup(ref) === origin.object ? origin : undefined;
};

export function loadedFromOffset(context, ref, offset) {
  const origin = originOf(context, ref);
  return origin?.stream === undefined && origin?.offset === offset;
}

// The object at `index` of the object stream `stream`, itself read at `streamOffset`.
export function loadedFromObjectStream(context, ref, stream, index, streamOffset) {
  const origin = originOf(context, ref);
  return origin?.stream === stream && origin.index === index && origin.streamOffset === streamOffset;
}
