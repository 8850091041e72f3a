// Where pdf-lib found the objects it loaded from the top level of a file.
// An object that the cross-reference data lists at the very offset from
// which pdf-lib took it, and that was not replaced afterwards, is by
// construction the object a viewer reads there: checking it needs no second
// reading. Everything else is read again and compared.

const originsByContext = new WeakMap();

// Watches a pdf-lib document parser that has not started yet.
export function recordOrigins(parser) {
  const origins = new Map();
  // The first object parsed after an indirect object's header is that
  // object itself; the ones parsed after it are its parts.
  let awaitingTopLevel = false;
  let topLevel;
  const parseObject = parser.parseObject;
  parser.parseObject = function parseObjectNoting() {
    if (!awaitingTopLevel) return parseObject.call(this);
    awaitingTopLevel = false;
    topLevel = parseObject.call(this);
    return topLevel;
  };
  const parseIndirectObject = parser.parseIndirectObject;
  parser.parseIndirectObject = function parseIndirectObjectNoting() {
    const offset = this.bytes.offset();
    awaitingTopLevel = true;
    topLevel = undefined;
    return parseIndirectObject.call(this).then((ref) => {
      const object = this.context.lookup(ref);
      if (object !== undefined && object === topLevel) origins.set(ref, { offset, object });
      return ref;
    });
  };
  originsByContext.set(parser.context, origins);
}

export function loadedFromOffset(context, ref, offset) {
  const origin = originsByContext.get(context)?.get(ref);
  return origin !== undefined && origin.offset === offset && context.lookup(ref) === origin.object;
}
