// Laying the pages out at the zoom mode: one sheet per page stacked in the container, the spot
// under the pointer (or the view's centre) kept still across a zoom, and a new layout when the
// pane's width changes in "fit" mode. A layout replaces the sheets on screen only once the pages
// it will show are rendered, and only the latest layout started ever reaches the screen.
import { createTurns } from '../overtaking.js';
import { CSS_PIXELS_PER_POINT, findAnchor, pageScale, pagesInBand } from '../stamp-geometry.js';
import { mark } from '../timeline.js';
import { isWithinKeptDistance } from './render-cache.js';

const REFIT_DELAY = 120;
// Scrolling fires many events; the view is looked at once they pause for a moment.
const VIEW_CHECK_DELAY = 30;

/** Tops of sheets of `heights` stacked with `gap` between them, from 0, and the stack's bottom. */
export function stacked(heights, gap) {
  const tops = [];
  let bottom = 0;
  for (const height of heights) {
    tops.push(bottom);
    bottom += height + gap;
  }
  return { tops, bottom };
}

/** The zoom factor shown: the numeric mode, or in "fit" the first sheet's scale; 1 with no sheet. */
export function currentScale(mode, sheets) {
  if (typeof mode === 'number') return mode;
  if (sheets.length === 0) return 1;
  return sheets[0].viewport.scale / CSS_PIXELS_PER_POINT;
}

/** Whether a new width of the pane calls for a new layout. */
export function needsRefit(mode, width, laidOutWidth) {
  return mode === 'fit' && width !== laidOutWidth;
}

/**
 * `window` gives getComputedStyle, ResizeObserver and timers; `cache` is the render cache. The
 * layout keeps the zoom `mode`, the `sheets` on screen with their `tops` and `heights` in the
 * scrolling box's content coordinates, and the width they were laid out for.
 */
export function createLayout({ window, container, cache }) {
  const turns = createTurns();
  const state = { mode: 'fit', sheets: [], tops: [], heights: [], laidOutWidth: 0, scroller: null };

  function scrollingBox() {
    for (let node = container.parentElement; node; node = node.parentElement) {
      const overflow = window.getComputedStyle(node).overflowY;
      if (overflow === 'auto' || overflow === 'scroll') return node;
    }
    return window.document.scrollingElement;
  }

  const scroller = () => (state.scroller ??= scrollingBox());

  function contentTopOf(element) {
    const box = scroller();
    return element.getBoundingClientRect().top - box.getBoundingClientRect().top - box.clientTop + box.scrollTop;
  }

  function gapBetweenSheets() {
    const probe = window.document.createElement('div');
    probe.className = 'page';
    container.append(probe);
    const gap = parseFloat(window.getComputedStyle(probe).marginBottom) || 0;
    probe.remove();
    return gap;
  }

  /** The view's band in content coordinates. */
  function band() {
    const box = scroller();
    return { top: box.scrollTop, height: box.clientHeight };
  }

  const scaleOf = (page) => pageScale(state.mode, container.clientWidth, page.getViewport({ scale: 1 }).width);

  /**
   * Renders the pages that the first layout will show, each as soon as it has loaded, while the
   * rest of a long document is still loading; the layout then takes them as they are. Stops
   * when `signal` ends.
   */
  async function renderFirstView(loading, placeable, signal) {
    const box = scroller();
    const gap = gapBetweenSheets();
    const from = box.scrollTop - contentTopOf(container);
    const ready = new Map();
    let top = 0;
    for (let index = 0; index < loading.length && top < from + box.clientHeight; index++) {
      const page = await loading[index];
      if (signal.aborted) break;
      const sheet = cache.makeSheet(page, index, scaleOf(page), placeable);
      if (top + sheet.viewport.height > from) {
        if (ready.size === 0) mark('first-page');
        await cache.render(sheet);
        if (ready.size === 0) mark('first-rendered');
        ready.set(index, sheet);
      }
      top += sheet.viewport.height + gap;
    }
    return ready;
  }

  /**
   * Lays `pages` out at the zoom mode, keeping `point` (screen coordinates) still, or the view's
   * centre. `ready` holds sheets already rendered, by page index; `placed(sheets)` runs once the
   * new sheets are on screen. Answers whether this layout reached the screen.
   */
  async function layOut(pages, { point = null, ready = new Map(), placeable, placed }) {
    const signal = turns.next();
    const width = container.clientWidth;
    state.scroller = scrollingBox();
    const box = state.scroller;
    const view = box.getBoundingClientRect();
    const kept = point ?? { x: view.left + view.width / 2, y: view.top + view.height / 2 };
    const anchor = findAnchor(
      state.sheets.map((sheet) => sheet.element.getBoundingClientRect()),
      kept,
    );

    const sheets = pages.map((page, index) => {
      const scale = scaleOf(page);
      const early = ready.get(index);
      return early?.viewport.scale === scale ? early : cache.makeSheet(page, index, scale, placeable);
    });

    // Where the sheets will stand once swapped in, to render first the ones that will be seen.
    const containerTop = contentTopOf(container);
    const heights = sheets.map((sheet) => sheet.viewport.height);
    const { tops, bottom } = stacked(heights, gapBetweenSheets());
    let viewTop = box.scrollTop - containerTop;
    if (anchor) {
      const index = anchor.index;
      viewTop = tops[index] + anchor.fractionY * heights[index] - (kept.y - view.top - box.clientTop);
    }
    viewTop = Math.max(Math.min(viewTop, bottom - box.clientHeight), -containerTop);
    for (const index of pagesInBand(tops, heights, viewTop, viewTop + box.clientHeight)) {
      await cache.render(sheets[index]);
      if (signal.aborted) return false;
    }

    const old = state.sheets;
    // The keyboard's place, on a page or its stamp, is kept on the new sheets.
    const active = window.document.activeElement;
    const focused = old.find((sheet) => sheet.element.contains(active)) ?? null;
    const onStamp = focused !== null && active.classList.contains('signature-box');
    container.replaceChildren(...sheets.map((sheet) => sheet.element));
    state.sheets = sheets;
    state.laidOutWidth = width;
    const firstTop = sheets.length > 0 ? contentTopOf(sheets[0].element) : 0;
    state.tops = tops.map((top) => firstTop + top);
    state.heights = heights;
    for (const sheet of old) cache.free(sheet);
    placed(sheets);
    if (focused !== null) {
      const { element } = sheets[focused.pageIndex];
      (onStamp ? element.querySelector('.signature-box') : element)?.focus({ preventScroll: true });
    }

    if (anchor) {
      const moved = sheets[anchor.index].element.getBoundingClientRect();
      box.scrollBy(
        moved.left + anchor.fractionX * moved.width - kept.x,
        moved.top + anchor.fractionY * moved.height - kept.y,
      );
    }
    return true;
  }

  /** Stops any layout under way and empties the container; the zoom mode stays. */
  function clear() {
    turns.stop();
    for (const sheet of state.sheets) cache.free(sheet);
    container.replaceChildren();
    Object.assign(state, { sheets: [], tops: [], heights: [], laidOutWidth: 0 });
  }

  /**
   * Watches the pane: `viewChanged` after scrolling or resizing pauses, `refit` 120 ms after the
   * last width change that calls for a new layout. Answers a function that stops watching.
   */
  function watch({ viewChanged, refit }) {
    let refitTimer = null;
    let checkTimer = null;
    const changed = () => {
      if (checkTimer !== null) return;
      checkTimer = window.setTimeout(() => {
        checkTimer = null;
        viewChanged();
      }, VIEW_CHECK_DELAY);
    };
    const observer = new window.ResizeObserver(() => {
      changed();
      if (!needsRefit(state.mode, container.clientWidth, state.laidOutWidth)) return;
      window.clearTimeout(refitTimer);
      refitTimer = window.setTimeout(() => {
        refitTimer = null;
        refit();
      }, REFIT_DELAY);
    });
    const box = scroller();
    observer.observe(container);
    observer.observe(box);
    box.addEventListener('scroll', changed, { passive: true });
    return () => {
      window.clearTimeout(refitTimer);
      window.clearTimeout(checkTimer);
      observer.disconnect();
      box.removeEventListener('scroll', changed);
    };
  }

  return {
    get mode() {
      return state.mode;
    },
    set mode(mode) {
      state.mode = mode;
    },
    get sheets() {
      return state.sheets;
    },
    /** What the render cache needs to keep the view rendered. */
    view: () => ({ sheets: state.sheets, tops: state.tops, heights: state.heights, band: band() }),
    /** Whether a sheet lies within the distance from the view where pages are kept rendered. */
    isNearView(sheet) {
      if (state.scroller === null || state.tops.length !== state.sheets.length) return true;
      return isWithinKeptDistance(state.tops[sheet.pageIndex], state.heights[sheet.pageIndex], band());
    },
    band,
    currentScale: () => currentScale(state.mode, state.sheets),
    renderFirstView,
    layOut,
    clear,
    watch,
  };
}
