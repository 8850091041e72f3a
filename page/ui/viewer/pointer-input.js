// The pointer on one editable sheet: a click places or moves the page's stamp, a drag draws,
// moves or resizes it. During a drag only this sheet's stamp box is drawn again and nothing is
// reported; the release (or the system taking the pointer away) ends the change and reports it.
import { DRAG_THRESHOLD, clickedStamp, draggedStamp } from '../stamp-geometry.js';

/** The pointer's place on the sheet, clamped into it, in CSS pixels and in PDF points. */
function pointerOn(sheet, event) {
  const box = sheet.element.getBoundingClientRect();
  const x = Math.min(Math.max(event.clientX - box.left, 0), box.width);
  const y = Math.min(Math.max(event.clientY - box.top, 0), box.height);
  const [px, py] = sheet.viewport.convertToPdfPoint(x, y);
  return { x, y, pdf: { x: px, y: py } };
}

/** What a press on `target` does: resize on the handle, move on the stamp, draw elsewhere. */
function modeAt(target) {
  if (target.closest('.stamp-resize')) return 'resize';
  if (target.closest('.signature-box')) return 'move';
  return 'draw';
}

/** Attaches the pointer handlers to the sheet; `stamps` is the stamp overlay. */
export function attachPointerInput(sheet, stamps) {
  const { element } = sheet;
  let press = null;

  const dragged = (event) =>
    draggedStamp({
      mode: press.mode,
      pageIndex: sheet.pageIndex,
      old: press.old,
      press: press.at.pdf,
      point: pointerOn(sheet, event).pdf,
      box: sheet.viewport.viewBox,
      rotation: sheet.viewport.rotation,
    });

  const finish = () => {
    press = null;
    element.classList.remove('moving');
  };

  element.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || event.target.closest('.stamp-controls')) return;
    const mode = modeAt(event.target);
    press = {
      pointerId: event.pointerId,
      at: pointerOn(sheet, event),
      old: stamps.stampOf(sheet.pageIndex),
      mode,
      dragging: false,
    };
    element.setPointerCapture(event.pointerId);
    if (mode === 'move') element.classList.add('moving');
    event.preventDefault();
  });

  element.addEventListener('pointermove', (event) => {
    if (!press || event.pointerId !== press.pointerId) return;
    if (!press.dragging) {
      const at = pointerOn(sheet, event);
      if (Math.hypot(at.x - press.at.x, at.y - press.at.y) < DRAG_THRESHOLD) return;
      press.dragging = true;
    }
    stamps.put(dragged(event));
    stamps.drawOn(sheet);
  });

  element.addEventListener('pointerup', (event) => {
    if (!press || event.pointerId !== press.pointerId) return;
    const result = press.dragging
      ? dragged(event)
      : clickedStamp({
          mode: press.mode,
          pageIndex: sheet.pageIndex,
          old: press.old,
          point: press.at.pdf,
          box: sheet.viewport.viewBox,
        });
    finish();
    stamps.put(result);
    stamps.drawAll();
    stamps.report();
  });

  element.addEventListener('pointercancel', (event) => {
    if (!press || event.pointerId !== press.pointerId) return;
    const { old, dragging } = press;
    finish();
    if (!dragging) return;
    if (old) stamps.put(old);
    else stamps.remove(sheet.pageIndex);
    stamps.drawAll();
    stamps.report();
  });
}
