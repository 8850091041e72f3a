// The document's signature fields that hold a value, with the widget that shows each one: the same
// fields, found the same way, as the signing engine counts.

import { PDFArray, PDFDict, PDFName, PDFNumber, PDFRef } from 'pdf-lib';
import { listFields } from '../pdf/form-fields.js';

const DEEPEST_PAGE_TREE = 256;
const HIDDEN = 2;
const NO_VIEW = 32;

const name = (key) => PDFName.of(key);

function widgetOf(field) {
  const { dictionary } = field;
  if (dictionary.lookupMaybe(name('Subtype'), PDFName) === name('Widget')) return dictionary;
  const kids = dictionary.lookupMaybe(name('Kids'), PDFArray);
  for (const kid of kids?.asArray() ?? []) {
    const widget = dictionary.context.lookupMaybe(kid, PDFDict);
    if (widget && widget.lookupMaybe(name('Subtype'), PDFName) === name('Widget')) return widget;
  }
  return null;
}

// A page's index from its place among its parents' kids, reading only its ancestors and their
// kids, never the whole page tree.
function pageIndexOf(revision, pageRef, pagesRoot) {
  let index = 0;
  let node = pageRef;
  for (let depth = 0; depth < DEEPEST_PAGE_TREE; depth += 1) {
    if (node === pagesRoot) return index;
    const dictionary = revision.lookup(node);
    const parentRef = dictionary instanceof PDFDict ? dictionary.get(name('Parent')) : undefined;
    const parent = parentRef instanceof PDFRef ? revision.lookup(parentRef) : undefined;
    const kids = parent instanceof PDFDict ? parent.lookupMaybe(name('Kids'), PDFArray) : undefined;
    if (!kids) return null;
    let found = false;
    for (const kid of kids.asArray()) {
      if (kid === node) {
        found = true;
        break;
      }
      const kidDictionary = revision.lookup(kid);
      const isTree = kidDictionary instanceof PDFDict && kidDictionary.get(name('Type')) === name('Pages');
      const count = isTree ? kidDictionary.lookupMaybe(name('Count'), PDFNumber)?.asNumber() : 1;
      if (!Number.isInteger(count) || count < 0) return null;
      index += count;
    }
    if (!found) return null;
    node = parentRef;
  }
  return null;
}

function rectangleOf(widget) {
  const rect = widget.lookupMaybe(name('Rect'), PDFArray);
  if (!rect || rect.size() !== 4) return null;
  const numbers = rect.asArray().map((item) => widget.context.lookupMaybe(item, PDFNumber)?.asNumber());
  if (!numbers.every(Number.isFinite)) return null;
  const [x1, y1, x2, y2] = numbers;
  return [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)];
}

// Where the widget shows on a page, or null when it shows nowhere.
function placementOf(revision, widget, pagesRoot) {
  if (!widget) return null;
  const flags = widget.lookupMaybe(name('F'), PDFNumber)?.asNumber() ?? 0;
  const rect = rectangleOf(widget);
  if (!rect || rect[2] - rect[0] <= 0 || rect[3] - rect[1] <= 0 || flags & (HIDDEN | NO_VIEW)) return null;
  const pageRef = widget.get(name('P'));
  if (!(pageRef instanceof PDFRef)) return null;
  const pageIndex = pageIndexOf(revision, pageRef, pagesRoot);
  return pageIndex === null ? null : { pageIndex, rect };
}

// [{ name, value (the /V object, resolved), valueRef, placement }] in the form's order.
export function signatureFields(revision) {
  const catalog = revision.lookup(revision.crossReference.root);
  if (!(catalog instanceof PDFDict)) return [];
  const acroForm = catalog.lookupMaybe(name('AcroForm'), PDFDict);
  if (!acroForm) return [];
  const pagesRoot = catalog.get(name('Pages'));
  return listFields(acroForm)
    .filter((field) => field.isSignature && field.dictionary.has(name('V')))
    .map((field) => {
      const valueRef = field.dictionary.get(name('V'));
      let placement = null;
      let value;
      try {
        value = revision.lookup(valueRef);
        placement = placementOf(revision, widgetOf(field), pagesRoot);
      } catch (error) {
        return { name: field.name ?? '', value: undefined, valueRef, placement, readFailure: error.message };
      }
      return { name: field.name ?? '', value, valueRef, placement };
    });
}
