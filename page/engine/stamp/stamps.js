const DEFAULT_WIDTH = 220;
const DEFAULT_HEIGHT = 56;
const DEFAULT_MARGIN = 36;

// The stamp used when none was placed: bottom right of the last page's visible
// area (its crop box, or its media box when it has none).
export function defaultStamp(document) {
  const pageIndex = document.getPageCount() - 1;
  const box = document.getPage(pageIndex).getCropBox();
  const right = box.x + box.width - DEFAULT_MARGIN;
  const bottom = box.y + DEFAULT_MARGIN;
  return {
    pageIndex,
    rect: [right - DEFAULT_WIDTH, bottom, right, bottom + DEFAULT_HEIGHT],
    vertical: false,
  };
}

const isRectangle = (rect) =>
  Array.isArray(rect) &&
  rect.length === 4 &&
  rect.every((value) => typeof value === 'number' && Number.isFinite(value)) &&
  rect[2] > rect[0] &&
  rect[3] > rect[1];

export function validateStamps(stamps, pageCount) {
  if (!Array.isArray(stamps) || stamps.length === 0) throw new Error('stamps must be a non-empty array');
  const stampedPages = new Set();
  for (const stamp of stamps) {
    const { pageIndex, rect, vertical = false } = stamp ?? {};
    if (!Number.isInteger(pageIndex) || pageIndex < 0 || pageIndex >= pageCount) {
      throw new Error(`stamp page index ${pageIndex} is outside this ${pageCount}-page PDF`);
    }
    if (stampedPages.has(pageIndex)) throw new Error(`page index ${pageIndex} has more than one stamp`);
    stampedPages.add(pageIndex);
    if (!isRectangle(rect)) {
      throw new Error(`stamp rectangle ${JSON.stringify(rect)} is not [left, bottom, right, top] with a positive size`);
    }
    if (typeof vertical !== 'boolean') throw new Error(`stamp vertical must be a boolean, got ${vertical}`);
  }
}
