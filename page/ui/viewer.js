// The document pane: every page of the open PDF as a sheet at the chosen zoom, and the visible
// signature stamps placed on them with the pointer.
//
// Every sheet is sized from its page at once, so scrolling, zoom anchors and stamps behave as if
// the whole document were drawn; only the pages in and near the view get a rendered canvas, and
// pages far from it give their canvas's memory back. A long document thus costs what a screenful
// costs.
import { GlobalWorkerOptions, getDocument } from 'pdfjs-dist';
import { drawStampCanvas } from './stamp-canvas.js';
import {
  BUTTON_ROW_FLIP_DISTANCE,
  CSS_PIXELS_PER_POINT,
  DRAG_THRESHOLD,
  clickedStamp,
  copiedToAllPages,
  draggedStamp,
  findAnchor,
  nearestZoomLevel as nearestLevel,
  pageScale,
  pagesInBand,
  reportedStamps,
  stampPlacement,
  turnedStamp,
  withPageStamp,
  withoutPageStamp,
  zoomLevelAfter,
} from './stamp-geometry.js';
import { text } from './texts.js';
import { attachKeyboardInput } from './viewer/keyboard-input.js';

export { zoomLevels } from './stamp-geometry.js';
export { drawStampPreview } from './stamp-canvas.js';

GlobalWorkerOptions.workerSrc = 'pdf.worker.min.js';

const REFIT_DELAY = 120;
// Pages this many view heights above and below the view are rendered ahead of scrolling; pages
// further than the larger distance give their canvases back.
const RENDER_AHEAD = 1;
const KEEP_RENDERED = 3;
const VIEW_CHECK_DELAY = 30;

const state = {
  container: null,
  task: null,
  pages: [],
  mode: 'fit',
  generation: 0,
  laidOutWidth: 0,
  refitTimer: null,
  sheets: [],
  stamps: [],
  content: null,
  onStamps: null,
  observer: null,
  scroller: null,
  // Sheet tops and heights in the scrolling box's content coordinates, for finding visible pages.
  tops: [],
  heights: [],
  renderLoop: null,
  pendingCheck: false,
  // Counts openings and clearings, so that an opening overtaken by another stops.
  openings: 0,
};

function scrollingBoxOf(element) {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return document.scrollingElement;
}

/** The view's band in content coordinates, with its height. */
function viewBand() {
  const { scroller } = state;
  return { top: scroller.scrollTop, height: scroller.clientHeight };
}

function contentTopOf(element) {
  const { scroller } = state;
  return (
    element.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop + scroller.scrollTop
  );
}

function makeSheet(page, pageIndex, pageCount, scale, placeable) {
  const viewport = page.getViewport({ scale });
  const element = document.createElement('div');
  element.className = placeable ? 'page placeable' : 'page';
  element.setAttribute('role', 'group');
  element.setAttribute('aria-label', text('pageOf')(pageIndex + 1, pageCount));
  // A page that takes stamps is a place to stand for the keyboard as well.
  if (placeable) {
    element.tabIndex = 0;
    element.setAttribute('aria-describedby', 'page-keys');
  }
  element.style.width = `${viewport.width}px`;
  element.style.height = `${viewport.height}px`;
  const canvas = document.createElement('canvas');
  canvas.width = 0;
  canvas.height = 0;
  element.append(canvas);
  return {
    element,
    canvas,
    viewport,
    page,
    pageIndex,
    rendered: false,
    rendering: null,
    failed: false,
    painted: false,
  };
}

/**
 * Renders the sheet's page into a fresh canvas and swaps it in when done, so a page is never
 * seen half drawn. A sheet already rendered or being rendered is not rendered again.
 */
function renderSheet(sheet) {
  if (sheet.rendered) return Promise.resolve();
  if (sheet.rendering) return sheet.rendering;
  const ratio = globalThis.devicePixelRatio || 1;
  const canvas = document.createElement('canvas');
  canvas.width = Math.floor(sheet.viewport.width * ratio);
  canvas.height = Math.floor(sheet.viewport.height * ratio);
  const task = sheet.page.render({
    canvasContext: canvas.getContext('2d'),
    viewport: sheet.viewport,
    transform: [ratio, 0, 0, ratio, 0, 0],
  });
  sheet.rendering = task.promise.then(
    () => {
      sheet.rendering = null;
      sheet.rendered = true;
      sheet.canvas.width = 0;
      sheet.canvas.height = 0;
      sheet.canvas.replaceWith(canvas);
      sheet.canvas = canvas;
    },
    (error) => {
      sheet.rendering = null;
      sheet.failed = true;
      canvas.width = 0;
      canvas.height = 0;
      throw error;
    },
  );
  return sheet.rendering;
}

function freeSheet(sheet) {
  if (sheet.rendered) {
    sheet.rendered = false;
    sheet.canvas.width = 0;
    sheet.canvas.height = 0;
  }
  if (sheet.painted) {
    sheet.painted = false;
    const canvas = sheet.element.querySelector('.signature-box canvas');
    if (canvas) {
      canvas.width = 0;
      canvas.height = 0;
    }
  }
}

/** Renders what is near the view, one page at a time, and frees what is far from it. */
function keepViewRendered() {
  if (state.renderLoop || state.sheets.length === 0) return;
  state.renderLoop = (async () => {
    try {
      for (;;) {
        const { top, height } = viewBand();
        const near = pagesInBand(
          state.tops,
          state.heights,
          top - RENDER_AHEAD * height,
          top + (1 + RENDER_AHEAD) * height,
        );
        const kept = new Set(
          pagesInBand(state.tops, state.heights, top - KEEP_RENDERED * height, top + (1 + KEEP_RENDERED) * height),
        );
        for (const sheet of state.sheets) if (!kept.has(sheet.pageIndex)) freeSheet(sheet);
        for (const index of near) paintStamp(state.sheets[index]);
        const sheet = near.map((index) => state.sheets[index]).find((each) => !each.rendered && !each.failed);
        if (!sheet) return;
        try {
          await renderSheet(sheet);
        } catch (error) {
          // The page stays blank; the document stays usable and the other pages go on.
          console.error(`page ${sheet.pageIndex + 1} could not be rendered`, error);
        }
      }
    } finally {
      state.renderLoop = null;
    }
  })();
}

// Scrolling fires many events; the view is looked at once they pause for a moment.
function viewChanged() {
  if (state.pendingCheck) return;
  state.pendingCheck = true;
  setTimeout(() => {
    state.pendingCheck = false;
    keepViewRendered();
  }, VIEW_CHECK_DELAY);
}

function gapBetweenSheets(container) {
  const probe = document.createElement('div');
  probe.className = 'page';
  container.append(probe);
  const gap = parseFloat(getComputedStyle(probe).marginBottom) || 0;
  probe.remove();
  return gap;
}

/** Lays every page out at the zoom mode, keeping `point` (screen coordinates) still. */
async function layoutPages(point, ready = new Map()) {
  const generation = ++state.generation;
  const { container, pages } = state;
  const width = container.clientWidth;
  const scroller = scrollingBoxOf(container);
  state.scroller = scroller;
  const scrollerBox = scroller.getBoundingClientRect();
  const kept = point ?? {
    x: scrollerBox.left + scrollerBox.width / 2,
    y: scrollerBox.top + scrollerBox.height / 2,
  };
  const anchor = findAnchor(
    state.sheets.map((sheet) => sheet.element.getBoundingClientRect()),
    kept,
  );

  const placeable = state.onStamps !== null;
  const sheets = pages.map((page, index) => {
    const scale = pageScale(state.mode, width, page.getViewport({ scale: 1 }).width);
    const early = ready.get(index);
    return early?.viewport.scale === scale ? early : makeSheet(page, index, pages.length, scale, placeable);
  });

  // Where the sheets will stand once swapped in, to render first the ones that will be seen.
  const gap = gapBetweenSheets(container);
  const containerTop = contentTopOf(container);
  const tops = [];
  const heights = sheets.map((sheet) => sheet.viewport.height);
  let bottom = 0;
  for (const height of heights) {
    tops.push(bottom);
    bottom += height + gap;
  }
  let viewTop = scroller.scrollTop - containerTop;
  if (anchor) {
    const sheet = anchor.index;
    viewTop = tops[sheet] + anchor.fractionY * heights[sheet] - (kept.y - scrollerBox.top - scroller.clientTop);
  }
  viewTop = Math.max(Math.min(viewTop, bottom - scroller.clientHeight), -containerTop);
  for (const index of pagesInBand(tops, heights, viewTop, viewTop + scroller.clientHeight)) {
    await renderSheet(sheets[index]);
    if (generation !== state.generation) return;
  }

  const old = state.sheets;
  // The keyboard's place, on a page or its stamp, is kept on the new sheets.
  const focused = old.find((sheet) => sheet.element.contains(document.activeElement)) ?? null;
  const focusedStamp = focused !== null && document.activeElement.classList.contains('signature-box');
  container.replaceChildren(...sheets.map((sheet) => sheet.element));
  state.sheets = sheets;
  state.laidOutWidth = width;
  const firstTop = sheets.length > 0 ? contentTopOf(sheets[0].element) : 0;
  state.tops = tops.map((top) => firstTop + top);
  state.heights = heights;
  for (const sheet of old) freeSheet(sheet);
  if (placeable) {
    for (const sheet of sheets) {
      attachInteraction(sheet);
      attachKeyboardInput(sheet, overlay);
    }
  }
  drawStamps();
  if (focused !== null) {
    const { element } = sheets[focused.pageIndex];
    (focusedStamp ? element.querySelector('.signature-box') : element)?.focus({ preventScroll: true });
  }

  if (anchor) {
    const box = sheets[anchor.index].element.getBoundingClientRect();
    scroller.scrollBy(
      box.left + anchor.fractionX * box.width - kept.x,
      box.top + anchor.fractionY * box.height - kept.y,
    );
  }
  keepViewRendered();
  container.dispatchEvent(new Event('zoomed'));
}

function watch(container) {
  state.observer = new ResizeObserver(() => {
    viewChanged();
    if (state.mode !== 'fit' || container.clientWidth === state.laidOutWidth) return;
    clearTimeout(state.refitTimer);
    state.refitTimer = setTimeout(() => {
      state.refitTimer = null;
      layoutPages(null).catch((error) => console.error('the pages could not be laid out again', error));
    }, REFIT_DELAY);
  });
  state.observer.observe(container);
  state.observer.observe(state.scroller);
  state.scroller.addEventListener('scroll', viewChanged, { passive: true });
}

function forgetDocument() {
  state.generation += 1;
  clearTimeout(state.refitTimer);
  state.refitTimer = null;
  state.observer?.disconnect();
  state.observer = null;
  state.scroller?.removeEventListener('scroll', viewChanged);
  for (const sheet of state.sheets) freeSheet(sheet);
  state.container?.replaceChildren();
  const task = state.task;
  Object.assign(state, { task: null, pages: [], sheets: [], stamps: [], onStamps: null, tops: [], heights: [] });
  return task ? task.destroy() : Promise.resolve();
}

/**
 * Renders the pages that the first layout will show, each as soon as it has loaded, while the
 * rest of a long document is still loading: the layout then takes them as they are.
 */
async function renderFirstView(loading, generation) {
  const { container, scroller } = state;
  const width = container.clientWidth;
  const gap = gapBetweenSheets(container);
  const from = scroller.scrollTop - contentTopOf(container);
  const ready = new Map();
  let top = 0;
  for (let index = 0; index < loading.length && top < from + scroller.clientHeight; index++) {
    const page = await loading[index];
    if (generation !== state.generation) break;
    const scale = pageScale(state.mode, width, page.getViewport({ scale: 1 }).width);
    const sheet = makeSheet(page, index, loading.length, scale, state.onStamps !== null);
    if (top + sheet.viewport.height > from) {
      await renderSheet(sheet);
      ready.set(index, sheet);
    }
    top += sheet.viewport.height + gap;
  }
  return ready;
}

/**
 * Shows the document in `container`. With `onStamps` the pages take stamps, and every finished
 * change reports the whole list to it; without, the view is read-only. Fails with PDF.js's error
 * and an empty pane when the document cannot be loaded or its first pages cannot be rendered.
 */
export async function showDocument(container, bytes, onStamps) {
  const opening = ++state.openings;
  await forgetDocument();
  if (opening !== state.openings) return;
  const generation = state.generation;
  state.container = container;
  state.scroller = scrollingBoxOf(container);
  state.onStamps = onStamps ?? null;
  // PDF.js takes over the buffer it is given; the caller keeps its bytes for signing.
  const task = getDocument({ data: bytes.slice(), isEvalSupported: false });
  state.task = task;
  try {
    const loaded = await task.promise;
    const loading = Array.from({ length: loaded.numPages }, (_, index) => loaded.getPage(index + 1));
    const ready = await renderFirstView(loading, generation);
    const pages = await Promise.all(loading);
    if (generation !== state.generation) return;
    state.pages = pages;
    state.laidOutWidth = 0;
    await layoutPages(null, ready);
  } catch (error) {
    // A document replaced or cleared while it loaded ends quietly: its failure is nobody's news.
    if (state.task !== task) return;
    await forgetDocument();
    throw error;
  }
  if (state.task === task) watch(container);
}

/** Empties the pane and forgets the document and its stamps; the zoom mode stays. */
export async function clearDocument() {
  state.openings += 1;
  await forgetDocument();
}

/** Sets the zoom mode ("fit" or a factor) and lays the pages out around `point`, or the view's centre. */
export async function setZoom(mode, point) {
  state.mode = mode;
  if (state.pages.length > 0) await layoutPages(point ?? null);
}

export function currentScale() {
  if (typeof state.mode === 'number') return state.mode;
  if (state.sheets.length === 0) return 1;
  return state.sheets[0].viewport.scale / CSS_PIXELS_PER_POINT;
}

export function nearestZoomLevel(factor) {
  return nearestLevel(factor);
}

export function nextZoomLevel(direction) {
  return zoomLevelAfter(currentScale(), direction);
}

/** Sets the holder name and date the stamps show (none: empty boxes) and draws them again. */
export function setStampContent(content) {
  state.content = content ?? null;
  drawStamps();
}

function report() {
  state.onStamps?.(reportedStamps(state.stamps));
}

const boxesOfPages = () => state.sheets.map((sheet) => sheet.viewport.viewBox);

// The stamp list as the keyboard works on it.
const overlay = {
  stampOf: (pageIndex) => state.stamps.find((stamp) => stamp.pageIndex === pageIndex) ?? null,
  put: (stamp) => {
    state.stamps = withPageStamp(state.stamps, stamp);
  },
  remove: (pageIndex) => {
    state.stamps = withoutPageStamp(state.stamps, pageIndex);
  },
  drawAll: () => drawStamps(),
  report: () => report(),
};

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
    drawStamps();
    report();
  });
  return button;
}

function stampControls(sheet, stamp, below) {
  const row = document.createElement('div');
  row.className = below ? 'stamp-controls below' : 'stamp-controls';
  const box = sheet.viewport.viewBox;
  const replace = (changed) => {
    state.stamps = withPageStamp(state.stamps, changed);
  };
  row.append(makeButton('turn', '\u21bb', 'turn', () => replace(turnedStamp(currentStampOf(sheet) ?? stamp, box))));
  if (state.pages.length > 1) {
    row.append(
      makeButton('all', text('allPages'), 'allPagesTitle', () => {
        state.stamps = copiedToAllPages(state.stamps, currentStampOf(sheet) ?? stamp, boxesOfPages());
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

const currentStampOf = (sheet) => state.stamps.find((stamp) => stamp.pageIndex === sheet.pageIndex) ?? null;

/** The stamp's box on its sheet, in CSS pixels, and the matrix that draws it there. */
function placementOnSheet(sheet, rect) {
  const { viewport } = sheet;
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

function paintStamp(sheet) {
  if (sheet.painted) return;
  const stamp = currentStampOf(sheet);
  const canvas = sheet.element.querySelector('.signature-box canvas');
  if (!stamp || !canvas) return;
  const placement = placementOnSheet(sheet, stamp.rect);
  drawStampCanvas(canvas, placement.width, placement.height, sheet.viewport.scale, state.content, stamp.vertical, {
    width: stamp.rect[2] - stamp.rect[0],
    height: stamp.rect[3] - stamp.rect[1],
    matrix: placement.matrix,
  });
  sheet.painted = true;
}

function isNearView(sheet) {
  if (!state.scroller || state.tops.length !== state.sheets.length) return true;
  const { top, height } = viewBand();
  const sheetTop = state.tops[sheet.pageIndex];
  return (
    sheetTop < top + (1 + KEEP_RENDERED) * height &&
    sheetTop + state.heights[sheet.pageIndex] > top - KEEP_RENDERED * height
  );
}

/** Draws the stamp box of one sheet again; only sheets near the view get their picture now. */
function drawStampOn(sheet) {
  // A stamp drawn again while it has the focus keeps it.
  const focused = sheet.element.querySelector('.signature-box') === document.activeElement;
  sheet.element.querySelectorAll('.signature-box').forEach((box) => box.remove());
  sheet.painted = false;
  const stamp = currentStampOf(sheet);
  if (!stamp || !state.onStamps) return;
  const placement = placementOnSheet(sheet, stamp.rect);
  const box = document.createElement('div');
  box.className = 'signature-box';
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
  box.append(stampControls(sheet, stamp, placement.top < BUTTON_ROW_FLIP_DISTANCE));
  const handle = document.createElement('div');
  handle.className = 'stamp-resize';
  handle.title = text('resize');
  box.append(handle);
  sheet.element.append(box);
  if (focused) box.focus({ preventScroll: true });
  if (isNearView(sheet)) paintStamp(sheet);
}

function drawStamps() {
  for (const sheet of state.sheets) drawStampOn(sheet);
}

/** The pointer's place on the sheet, clamped into it, in CSS pixels and in PDF points. */
function pointerOn(sheet, event) {
  const box = sheet.element.getBoundingClientRect();
  const x = Math.min(Math.max(event.clientX - box.left, 0), box.width);
  const y = Math.min(Math.max(event.clientY - box.top, 0), box.height);
  const [px, py] = sheet.viewport.convertToPdfPoint(x, y);
  return { x, y, pdf: { x: px, y: py } };
}

function attachInteraction(sheet) {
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

  element.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || event.target.closest('.stamp-controls')) return;
    const mode = event.target.closest('.stamp-resize')
      ? 'resize'
      : event.target.closest('.signature-box')
        ? 'move'
        : 'draw';
    press = {
      pointerId: event.pointerId,
      at: pointerOn(sheet, event),
      old: currentStampOf(sheet),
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
    state.stamps = withPageStamp(state.stamps, dragged(event));
    drawStampOn(sheet);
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
    press = null;
    element.classList.remove('moving');
    state.stamps = withPageStamp(state.stamps, result);
    drawStamps();
    report();
  });

  element.addEventListener('pointercancel', (event) => {
    if (!press || event.pointerId !== press.pointerId) return;
    const { old, dragging } = press;
    press = null;
    element.classList.remove('moving');
    if (!dragging) return;
    state.stamps = old ? withPageStamp(state.stamps, old) : withoutPageStamp(state.stamps, sheet.pageIndex);
    drawStamps();
    report();
  });
}
