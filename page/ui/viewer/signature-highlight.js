// The mark on a signature's stamp that the signatures list points at: a box over the widget's
// rectangle on its sheet, drawn again on the new sheets after every layout.
import { placementOnSheet } from './stamp-overlay.js';

/** `document` makes the box; `sheets()` answers the sheets on screen, by page index. */
export function createSignatureHighlight({ document, sheets }) {
  let marked = null;
  let box = null;

  function draw() {
    box?.remove();
    box = null;
    const sheet = marked === null ? undefined : sheets()[marked.pageIndex];
    if (!sheet) return null;
    const { left, top, width, height } = placementOnSheet(sheet.viewport, marked.rect);
    box = document.createElement('div');
    box.className = 'signature-highlight';
    Object.assign(box.style, { left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px` });
    sheet.element.append(box);
    return box;
  }

  return {
    /** Marks the widget ({ pageIndex, rect }); answers the box, or null when its page is not shown. */
    mark(widget) {
      marked = widget;
      return draw();
    },
    draw,
    clear() {
      box?.remove();
      box = null;
      marked = null;
    },
  };
}
