// The pages' canvases. Every sheet is sized from its page at once, so scrolling, zoom anchors and
// stamps behave as if the whole document were drawn; only the pages in and near the view get a
// rendered canvas, and pages far from it give their canvas's memory back. A long document thus
// costs what a screenful costs.
import { pagesInBand } from '../stamp-geometry.js';

// Pages this many view heights above and below the view are rendered ahead of scrolling; pages
// further than the larger distance give their canvases back.
const RENDER_AHEAD = 1;
const KEEP_RENDERED = 3;

const release = (canvas) => {
  canvas.width = 0;
  canvas.height = 0;
};

/** Whether a sheet at `top` with `height` lies within the kept distance of the view band. */
export function isWithinKeptDistance(top, height, band) {
  return top < band.top + (1 + KEEP_RENDERED) * band.height && top + height > band.top - KEEP_RENDERED * band.height;
}

/**
 * `document` makes the elements; `ratio` answers the device pixel ratio. A page is anything with
 * `getViewport({ scale })` and `render({ canvasContext, viewport, transform })` answering a promise.
 */
export function createRenderCache({ document, ratio = () => globalThis.devicePixelRatio || 1 }) {
  /** A sheet for the page at `scale`: its element sized to the page, its canvas still empty. */
  function makeSheet(page, pageIndex, scale, placeable) {
    const viewport = page.getViewport({ scale });
    const element = document.createElement('div');
    element.className = placeable ? 'page placeable' : 'page';
    element.style.width = `${viewport.width}px`;
    element.style.height = `${viewport.height}px`;
    const canvas = document.createElement('canvas');
    release(canvas);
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
  function render(sheet) {
    if (sheet.rendered) return Promise.resolve();
    if (sheet.rendering) return sheet.rendering;
    const pixels = ratio();
    const canvas = document.createElement('canvas');
    canvas.width = Math.floor(sheet.viewport.width * pixels);
    canvas.height = Math.floor(sheet.viewport.height * pixels);
    sheet.rendering = sheet.page
      .render({
        canvasContext: canvas.getContext('2d'),
        viewport: sheet.viewport,
        transform: [pixels, 0, 0, pixels, 0, 0],
      })
      .then(
        () => {
          sheet.rendering = null;
          sheet.rendered = true;
          release(sheet.canvas);
          sheet.canvas.replaceWith(canvas);
          sheet.canvas = canvas;
        },
        (error) => {
          sheet.rendering = null;
          sheet.failed = true;
          release(canvas);
          throw error;
        },
      );
    return sheet.rendering;
  }

  /** Gives back the memory of the sheet's page canvas and of its stamp picture. */
  function free(sheet) {
    if (sheet.rendered) {
      sheet.rendered = false;
      release(sheet.canvas);
    }
    if (sheet.painted) {
      sheet.painted = false;
      const picture = sheet.element.querySelector('.signature-box canvas');
      if (picture) release(picture);
    }
  }

  let loop = null;

  /**
   * Renders what is near the view, nearest first and one page at a time, and frees what is far
   * from it, until every page near the view is rendered. `view()` answers the current `sheets`,
   * their `tops` and `heights`, and the view `band` ({ top, height }) in the same coordinates;
   * it is asked again after every page, so scrolling meanwhile is followed. `nearby(sheet)` runs
   * for every sheet near the view (to paint its stamp). One loop runs at a time.
   */
  function keepViewRendered(view, nearby, onFailure) {
    if (loop) return loop;
    loop = (async () => {
      try {
        for (;;) {
          const { sheets, tops, heights, band } = view();
          if (sheets.length === 0) return;
          const near = pagesInBand(
            tops,
            heights,
            band.top - RENDER_AHEAD * band.height,
            band.top + (1 + RENDER_AHEAD) * band.height,
          );
          const kept = new Set(
            pagesInBand(
              tops,
              heights,
              band.top - KEEP_RENDERED * band.height,
              band.top + (1 + KEEP_RENDERED) * band.height,
            ),
          );
          for (const sheet of sheets) if (!kept.has(sheet.pageIndex)) free(sheet);
          for (const index of near) nearby(sheets[index]);
          const sheet = near.map((index) => sheets[index]).find((each) => !each.rendered && !each.failed);
          if (!sheet) return;
          try {
            await render(sheet);
          } catch (error) {
            // The page stays blank; the document stays usable and the other pages go on.
            onFailure(sheet, error);
          }
        }
      } finally {
        loop = null;
      }
    })();
    return loop;
  }

  return { makeSheet, render, free, keepViewRendered };
}
