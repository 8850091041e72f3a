// Just enough of a document for the viewer's parts to run in Node: elements that nest, carry
// classes, styles and listeners, and answer simple selectors; events that bubble; canvases whose
// 2D context records every call. Boxes on screen are whatever a test sets in `element.box`.

class FakeClassList {
  constructor(element) {
    this.element = element;
  }

  get names() {
    return this.element.className.split(/\s+/).filter(Boolean);
  }

  contains(name) {
    return this.names.includes(name);
  }

  add(name) {
    if (!this.contains(name)) this.element.className = [...this.names, name].join(' ');
  }

  remove(name) {
    this.element.className = this.names.filter((each) => each !== name).join(' ');
  }

  toggle(name, on = !this.contains(name)) {
    if (on) this.add(name);
    else this.remove(name);
    return on;
  }
}

/** A 2D context that records calls as [name, ...arguments] and keeps assigned properties. */
export function recordingContext() {
  const calls = [];
  return new Proxy(
    { calls },
    {
      get(target, name) {
        if (name in target) return target[name];
        return (...args) => calls.push([name, ...args]);
      },
      set(target, name, value) {
        target[name] = value;
        calls.push([`set ${String(name)}`, value]);
        return true;
      },
    },
  );
}

// One simple selector: a tag name, or classes written as ".a.b".
function matchesSimple(element, selector) {
  const [tag, ...classes] = selector.split('.');
  if (tag !== '' && element.tagName !== tag.toUpperCase()) return false;
  return classes.every((name) => element.classList.contains(name));
}

export class FakeElement {
  constructor(document, tagName) {
    this.ownerDocument = document;
    this.tagName = tagName.toUpperCase();
    this.className = '';
    this.classList = new FakeClassList(this);
    this.style = {};
    this.children = [];
    this.parentElement = null;
    this.attributes = {};
    this.listeners = {};
    this.textContent = '';
    this.title = '';
    this.box = { left: 0, top: 0, width: 0, height: 0 };
    this.captured = [];
    if (this.tagName === 'CANVAS') {
      this.width = 300;
      this.height = 150;
      this.context = null;
    }
  }

  getContext(kind) {
    if (kind !== '2d') return null;
    this.context ??= recordingContext();
    return this.context;
  }

  append(...nodes) {
    for (const node of nodes) {
      node.remove();
      node.parentElement = this;
      this.children.push(node);
    }
  }

  remove() {
    if (!this.parentElement) return;
    const siblings = this.parentElement.children;
    siblings.splice(siblings.indexOf(this), 1);
    this.parentElement = null;
  }

  replaceWith(node) {
    const parent = this.parentElement;
    if (!parent) return;
    node.remove();
    parent.children[parent.children.indexOf(this)] = node;
    node.parentElement = parent;
    this.parentElement = null;
  }

  replaceChildren(...nodes) {
    for (const child of [...this.children]) child.remove();
    this.append(...nodes);
  }

  contains(node) {
    for (let each = node; each; each = each.parentElement) if (each === this) return true;
    return false;
  }

  *descendants() {
    for (const child of this.children) {
      yield child;
      yield* child.descendants();
    }
  }

  /** Selectors of simple parts separated by spaces (descendants), as the viewer uses them. */
  matches(selector) {
    const parts = selector.trim().split(/\s+/);
    if (!matchesSimple(this, parts.at(-1))) return false;
    let ancestor = this.parentElement;
    for (let index = parts.length - 2; index >= 0; index--) {
      while (ancestor && !matchesSimple(ancestor, parts[index])) ancestor = ancestor.parentElement;
      if (!ancestor) return false;
      ancestor = ancestor.parentElement;
    }
    return true;
  }

  querySelectorAll(selector) {
    return [...this.descendants()].filter((element) => element.matches(selector));
  }

  querySelector(selector) {
    return this.querySelectorAll(selector)[0] ?? null;
  }

  closest(selector) {
    for (let each = this; each; each = each.parentElement) if (each.matches(selector)) return each;
    return null;
  }

  setAttribute(name, value) {
    this.attributes[name] = String(value);
  }

  getAttribute(name) {
    return this.attributes[name] ?? null;
  }

  addEventListener(type, listener) {
    (this.listeners[type] ??= []).push(listener);
  }

  removeEventListener(type, listener) {
    this.listeners[type] = (this.listeners[type] ?? []).filter((each) => each !== listener);
  }

  /** Delivers `event` here and to every ancestor, until a listener stops it. */
  dispatchEvent(event) {
    event.target ??= this;
    let stopped = false;
    event.stopPropagation = () => {
      stopped = true;
    };
    event.defaultPrevented = false;
    event.preventDefault = () => {
      event.defaultPrevented = true;
    };
    for (let each = this; each && !stopped; each = each.parentElement) {
      for (const listener of [...(each.listeners[event.type] ?? [])]) listener(event);
      if (event.bubbles === false) break;
    }
    return !event.defaultPrevented;
  }

  click() {
    this.dispatchEvent({ type: 'click' });
  }

  /** Takes the focus; the document's `activeElement` answers it. */
  focus() {
    this.ownerDocument.activeElement = this;
  }

  setPointerCapture(pointerId) {
    this.captured.push(pointerId);
  }

  getBoundingClientRect() {
    const { left, top, width, height } = this.box;
    return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top };
  }
}

export function createFakeDocument() {
  const document = {
    createElement: (tagName) => new FakeElement(document, tagName),
    activeElement: null,
  };
  return document;
}

/** A page as the viewer's parts see it: a viewport at a scale, and a render that a test can hold. */
export function fakePage({ width = 600, height = 800, viewBox = [0, 0, 450, 600] } = {}) {
  const renders = [];
  return {
    renders,
    getViewport({ scale }) {
      return fakeViewport({ width: width * scale, height: height * scale, scale, viewBox });
    },
    /** Starts a render; the test ends it with `renders[i].finish()` or `renders[i].fail(error)`. */
    render(options) {
      let finish;
      let fail;
      const promise = new Promise((resolve, reject) => {
        finish = resolve;
        fail = reject;
      });
      renders.push({ options, finish, fail });
      return promise;
    },
  };
}

/**
 * A viewport of an upright page: PDF point (x, y) of the visible box shows at CSS pixel
 * ((x − x1) × scale, (y2 − y) × scale).
 */
export function fakeViewport({ width, height, scale, viewBox, rotation = 0 }) {
  const [x1, , , y2] = viewBox;
  return {
    width,
    height,
    scale,
    viewBox,
    rotation,
    transform: [scale, 0, 0, -scale, -x1 * scale, y2 * scale],
    convertToViewportPoint: (x, y) => [(x - x1) * scale, (y2 - y) * scale],
    convertToPdfPoint: (x, y) => [x / scale + x1, y2 - y / scale],
  };
}
