// Sheets as the layout leaves them, on a fake document: one element per page at `scale`, boxed
// on screen one under the other, with its viewport. And a stamp overlay over them whose pictures
// and reports a test reads.
import { createStampOverlay } from '../viewer/stamp-overlay.js';
import { createFakeDocument, fakeViewport } from './fake-dom.js';

export function fakeSheets({ count = 1, scale = 1, viewBox = [0, 0, 600, 800] } = {}) {
  const document = createFakeDocument();
  const [x1, y1, x2, y2] = viewBox;
  const width = (x2 - x1) * scale;
  const height = (y2 - y1) * scale;
  const sheets = Array.from({ length: count }, (_, pageIndex) => {
    const element = document.createElement('div');
    element.className = 'page placeable';
    element.box = { left: 0, top: pageIndex * height, width, height };
    return { element, viewport: fakeViewport({ width, height, scale, viewBox }), pageIndex, painted: false };
  });
  return { document, sheets };
}

/** An editable overlay on `sheets`; `reports` collects every reported list, `pictures` every drawing. */
export function overlayOn({ document, sheets }, { near = () => true } = {}) {
  const reports = [];
  const pictures = [];
  const overlay = createStampOverlay({
    document,
    // Every text is its key in guillemets; the stamp box's name, built from its place, shows that too.
    text: (key) => (key === 'stampBox' ? (page, place) => `«${key}» ${page} ${JSON.stringify(place)}` : `«${key}»`),
    drawStampCanvas: (canvas, ...rest) => pictures.push({ canvas, arguments: rest }),
    sheets: () => sheets,
    isNearView: near,
  });
  overlay.reset((stamps) => reports.push(stamps));
  return { overlay, reports, pictures };
}
