// The document pane: every page of the open PDF as a sheet at the chosen zoom, and the visible
// signature stamps placed on them with the pointer. Made of parts with one concern each, in
// viewer/: loading (document-loader.js, with the renderer worker's watch), the pages' canvases
// (render-cache.js), layout and zoom (layout.js), the stamps (stamp-overlay.js) and the pointer
// (pointer-input.js).
import { createTurns } from './overtaking.js';
import { drawStampCanvas } from './stamp-canvas.js';
import { nearestZoomLevel, zoomLevelAfter } from './stamp-geometry.js';
import { text } from './texts.js';
import { mark } from './timeline.js';
import { createLayout } from './viewer/layout.js';
import { attachKeyboardInput } from './viewer/keyboard-input.js';
import { attachPointerInput } from './viewer/pointer-input.js';
import { createRenderCache } from './viewer/render-cache.js';
import { rendererLoader } from './viewer/renderer-loader.js';
import { createSignatureHighlight } from './viewer/signature-highlight.js';
import { createStampOverlay } from './viewer/stamp-overlay.js';

export { zoomLevels } from './stamp-geometry.js';
export { drawStampPreview } from './stamp-canvas.js';

/**
 * A viewer showing documents in `container`. `window` gives the document, timers and observers;
 * `loader` loads documents (see viewer/document-loader.js).
 */
export function createViewer(container, { window = globalThis, loader = rendererLoader(window) } = {}) {
  const openings = createTurns();
  const cache = createRenderCache({ document: window.document, ratio: () => window.devicePixelRatio || 1 });
  const layout = createLayout({ window, container, cache });
  const stamps = createStampOverlay({
    document: window.document,
    text,
    drawStampCanvas,
    sheets: () => layout.sheets,
    isNearView: (sheet) => layout.isNearView(sheet),
  });
  const highlight = createSignatureHighlight({ document: window.document, sheets: () => layout.sheets });
  let pages = [];
  let stopWatching = null;

  const keepViewRendered = () =>
    cache.keepViewRendered(layout.view, stamps.paint, (sheet, error) =>
      console.error(`page ${sheet.pageIndex + 1} could not be rendered`, error),
    );

  function placed(sheets) {
    for (const sheet of sheets) {
      sheet.element.setAttribute('role', 'group');
      sheet.element.setAttribute('aria-label', text('pageOf')(sheet.pageIndex + 1, sheets.length));
      if (!stamps.editable) continue;
      attachPointerInput(sheet, stamps);
      attachKeyboardInput(sheet, stamps);
    }
    stamps.drawAll();
    highlight.draw();
  }

  async function layOut(point, ready) {
    if (!(await layout.layOut(pages, { point, ready, placeable: stamps.editable, placed }))) return;
    keepViewRendered();
    container.dispatchEvent(new window.Event('zoomed'));
  }

  async function forget() {
    stopWatching?.();
    stopWatching = null;
    layout.clear();
    stamps.reset(null);
    highlight.clear();
    pages = [];
    await loader.close();
  }

  return {
    /**
     * Shows the document. With `onStamps` the pages take stamps, starting with `initialStamps`
     * (as reported before), and every finished change reports the whole list to it; without, the
     * view is read-only. Fails with PDF.js's error and an empty pane when the document cannot be
     * loaded or its first pages cannot be rendered.
     */
    async showDocument(bytes, onStamps, initialStamps = []) {
      const signal = openings.next();
      await forget();
      if (signal.aborted) return;
      stamps.reset(onStamps, initialStamps);
      try {
        const { pages: loading } = await loader.open(bytes);
        const ready = await layout.renderFirstView(loading, stamps.editable, signal);
        const loaded = await Promise.all(loading);
        if (signal.aborted) return;
        mark('sized');
        pages = loaded;
        await layOut(null, ready);
        mark('laid-out');
      } catch (error) {
        // A document replaced or cleared while it loaded ends quietly: its failure is nobody's news.
        if (signal.aborted) return;
        await forget();
        throw error;
      }
      if (signal.aborted) return;
      stopWatching = layout.watch({
        viewChanged: keepViewRendered,
        refit: () => layOut(null).catch((error) => console.error('the pages could not be laid out again', error)),
      });
    },

    /** Starts the renderer of the next document now, so that its code is loaded when it opens. */
    startAhead: () => loader.startAhead(),

    /** Empties the pane and forgets the document and its stamps; the zoom mode stays. */
    async clearDocument() {
      openings.stop();
      await forget();
    },

    /** Sets the zoom mode ("fit" or a factor) and lays the pages out around `point`, or the view's centre. */
    async setZoom(mode, point) {
      layout.mode = mode;
      if (pages.length > 0) await layOut(point ?? null);
    },

    currentScale: () => layout.currentScale(),
    nearestZoomLevel: (factor) => nearestZoomLevel(factor),
    nextZoomLevel: (direction) => zoomLevelAfter(layout.currentScale(), direction),

    /**
     * Marks a signature's stamp ({ pageIndex, rect } in the page's own units) and scrolls it into
     * the middle of the view; the mark stays through zooming until another is marked or the
     * document goes.
     */
    highlightSignature(widget) {
      highlight.mark(widget)?.scrollIntoView({ block: 'center', inline: 'center' });
    },

    /** Sets the holder name and date the stamps show (none: empty boxes) and draws them again. */
    setStampContent: (content) => stamps.setContent(content),
  };
}
