// The stamps on the sheets: the stamp list, a box for each stamp with its picture, its button row
// and its resize handle, and the report of the whole list after every finished change. What the
// pointer does to the stamps is pointer-input.js's; this part only keeps and shows them.
import {
  BUTTON_ROW_FLIP_DISTANCE,
  copiedToAllPages,
  reportedStamps,
  stampPlacement,
  turnedStamp,
  withPageStamp,
  withoutPageStamp,
} from '../stamp-geometry.js';

/** The stamp's box on its sheet, in CSS pixels, and the matrix that draws it there. */
export function placementOnSheet(viewport, rect) {
  const [x1, y1, x2, y2] = rect;
  const [ax, ay] = viewport.convertToViewportPoint(x1, y2);
  const [bx, by] = viewport.convertToViewportPoint(x2, y1);
  const left = Math.min(ax, bx);
  const top = Math.min(ay, by);
  const [a, b, c, d, e, f] = viewport.transform;
  return {
    left,
    top,
    width: Math.abs(bx - ax),
    height: Math.abs(by - ay),
    matrix: [a, b, c, d, a * x1 + c * y1 + e - left, b * x1 + d * y1 + f - top],
  };
}

/**
 * `document` makes the elements, `text` gives the button titles, `drawStampCanvas` draws a
 * picture; `sheets()` answers the sheets on screen and `isNearView(sheet)` whether a sheet is
 * close enough to the view to get its picture now (the others get it when scrolled near).
 */
export function createStampOverlay({ document, text, drawStampCanvas, sheets, isNearView }) {
  const state = { stamps: [], content: null, onStamps: null };

  const stampOf = (pageIndex) => state.stamps.find((stamp) => stamp.pageIndex === pageIndex) ?? null;

  function report() {
    state.onStamps?.(reportedStamps(state.stamps));
  }

  function makeButton(key, label, title, action) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = key;
    button.textContent = label;
    button.title = text(title);
    button.setAttribute('aria-label', text(title));
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      action();
      drawAll();
      report();
    });
    return button;
  }

  function controls(sheet, below) {
    const row = document.createElement('div');
    row.className = below ? 'stamp-controls below' : 'stamp-controls';
    const box = sheet.viewport.viewBox;
    const own = () => stampOf(sheet.pageIndex);
    row.append(
      makeButton('turn', '\u21bb', 'turn', () => {
        state.stamps = withPageStamp(state.stamps, turnedStamp(own(), box));
      }),
    );
    const all = sheets();
    if (all.length > 1) {
      row.append(
        makeButton('all', text('allPages'), 'allPagesTitle', () => {
          state.stamps = copiedToAllPages(
            state.stamps,
            own(),
            sheets().map((each) => each.viewport.viewBox),
          );
        }),
      );
    }
    row.append(
      makeButton('remove', '\u2715', 'remove', () => {
        state.stamps = withoutPageStamp(state.stamps, sheet.pageIndex);
      }),
    );
    return row;
  }

  /** Draws the picture of the sheet's stamp into its box, once per drawing of the box. */
  function paint(sheet) {
    if (sheet.painted) return;
    const stamp = stampOf(sheet.pageIndex);
    const canvas = sheet.element.querySelector('.signature-box canvas');
    if (!stamp || !canvas) return;
    const placement = placementOnSheet(sheet.viewport, stamp.rect);
    drawStampCanvas(canvas, placement.width, placement.height, sheet.viewport.scale, state.content, stamp.vertical, {
      width: stamp.rect[2] - stamp.rect[0],
      height: stamp.rect[3] - stamp.rect[1],
      matrix: placement.matrix,
    });
    sheet.painted = true;
  }

  /** Draws the stamp box of one sheet again; only sheets near the view get their picture now. */
  function drawOn(sheet) {
    // A stamp drawn again while it has the focus keeps it.
    const focused = sheet.element.querySelector('.signature-box') === document.activeElement;
    for (const old of sheet.element.querySelectorAll('.signature-box')) old.remove();
    sheet.painted = false;
    const stamp = stampOf(sheet.pageIndex);
    if (!stamp || !state.onStamps) return;
    const placement = placementOnSheet(sheet.viewport, stamp.rect);
    const box = document.createElement('div');
    box.className = 'signature-box';
    // Named with its page, size and place for screen readers, and reached with Tab.
    box.tabIndex = 0;
    box.setAttribute('role', 'group');
    box.setAttribute(
      'aria-label',
      text('stampBox')(sheet.pageIndex + 1, stampPlacement(stamp.rect, sheet.viewport.viewBox)),
    );
    box.setAttribute('aria-describedby', 'stamp-keys');
    Object.assign(box.style, {
      left: `${placement.left}px`,
      top: `${placement.top}px`,
      width: `${placement.width}px`,
      height: `${placement.height}px`,
    });
    box.append(document.createElement('canvas'));
    box.append(controls(sheet, placement.top < BUTTON_ROW_FLIP_DISTANCE));
    const handle = document.createElement('div');
    handle.className = 'stamp-resize';
    handle.title = text('resize');
    box.append(handle);
    sheet.element.append(box);
    if (focused) box.focus({ preventScroll: true });
    if (isNearView(sheet)) paint(sheet);
  }

  function drawAll() {
    for (const sheet of sheets()) drawOn(sheet);
  }

  return {
    /**
     * Starts the list with `stamps` (none by default); with `onStamps` the stamps are shown and
     * reported, without none are.
     */
    reset(onStamps, stamps = []) {
      state.onStamps = onStamps ?? null;
      state.stamps = state.onStamps === null ? [] : [...stamps];
    },
    get editable() {
      return state.onStamps !== null;
    },
    /** Sets the holder name and date the stamps show (none: empty boxes) and draws them again. */
    setContent(content) {
      state.content = content ?? null;
      drawAll();
    },
    stampOf,
    /** Sets a page's stamp (in its place in the list, or last). */
    put(stamp) {
      state.stamps = withPageStamp(state.stamps, stamp);
    },
    /** Removes a page's stamp. */
    remove(pageIndex) {
      state.stamps = withoutPageStamp(state.stamps, pageIndex);
    },
    drawOn,
    drawAll,
    paint,
    report,
  };
}
