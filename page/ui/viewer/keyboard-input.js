// The keyboard on one editable sheet. On the page, Enter or Space places a stamp where a click at
// its centre would, or goes to the stamp it has. On the stamp, the arrows move it, + and − resize
// it, Ctrl and the arrows pull its resize handle, R turns it, A copies it to every page as its "all pages" button does, Delete or Backspace
// removes it and Escape goes back to the page. Each change is drawn and reported at once, and the
// stamp keeps the focus.
import { turnedStamp } from '../stamp-geometry.js';
import { movedStamp, pageKeyAction, placedStamp, resizedStamp, stampKeyAction, stretchedStamp } from '../stamp-keys.js';

/**
 * Attaches the key handlers to the sheet; `stamps` is the stamp overlay (`stampOf`, `put`,
 * `remove`, `drawAll`, `report`).
 */
export function attachKeyboardInput(sheet, stamps) {
  const { element, viewport } = sheet;
  const box = viewport.viewBox;
  const stampBox = () => element.querySelector('.signature-box');
  // A page that takes stamps is a place to stand for the keyboard, and says which keys it takes.
  element.tabIndex = 0;
  element.setAttribute('aria-describedby', 'page-keys');

  const changed = () => {
    stamps.drawAll();
    stamps.report();
  };

  function onPage(event) {
    if (pageKeyAction(event) !== 'place') return;
    event.preventDefault();
    if (!stamps.stampOf(sheet.pageIndex)) {
      stamps.put(placedStamp(sheet.pageIndex, box));
      changed();
    }
    stampBox()?.focus();
  }

  function onStamp(event) {
    const action = stampKeyAction(event);
    const stamp = stamps.stampOf(sheet.pageIndex);
    if (action === null || stamp === null) return;
    event.preventDefault();
    switch (action.kind) {
      case 'move':
        stamps.put(movedStamp(stamp, action, box, viewport.rotation));
        break;
      case 'resize':
        stamps.put(resizedStamp(stamp, action.grow, box, viewport.rotation));
        break;
      case 'stretch':
        stamps.put(stretchedStamp(stamp, action, box, viewport.rotation));
        break;
      case 'turn':
        stamps.put(turnedStamp(stamp, box));
        break;
      case 'copy':
        // The button copies, draws and reports; a one-page document has none.
        stampBox().querySelector('.stamp-controls .all')?.click();
        stampBox()?.focus();
        return;
      case 'remove':
        stamps.remove(sheet.pageIndex);
        changed();
        element.focus();
        return;
      default:
        element.focus();
        return;
    }
    changed();
    stampBox()?.focus();
  }

  element.addEventListener('keydown', (event) => {
    if (event.target === element) onPage(event);
    // Keys on the stamp's buttons stay theirs.
    else if (event.target.classList.contains('signature-box')) onStamp(event);
  });
}
