// The document viewer's arithmetic, apart from the DOM: stamp boxes in PDF points, the zoom
// levels, the reported list and which pages need a canvas. A box is [x1, y1, x2, y2] in the
// page's user space, y upwards, x1 < x2 and y1 < y2.

export const DEFAULT_STAMP_SIZE = Object.freeze({ width: 220, height: 66 });
export const MINIMUM_STAMP_SIZE = Object.freeze({ width: 80, height: 24 });
export const DRAG_THRESHOLD = 8;
export const CSS_PIXELS_PER_POINT = 96 / 72;
export const zoomLevels = Object.freeze([0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4]);
export const FIT_LIMIT = 1.25;
export const BUTTON_ROW_FLIP_DISTANCE = 48;

const widthOf = (rect) => rect[2] - rect[0];
const heightOf = (rect) => rect[3] - rect[1];
const clampNumber = (value, low, high) => Math.min(Math.max(value, low), high);

/** The smallest stamp a drag or a resize may leave, turned for a vertical stamp. */
export function minimumSize(vertical) {
  return vertical ? { width: MINIMUM_STAMP_SIZE.height, height: MINIMUM_STAMP_SIZE.width } : { ...MINIMUM_STAMP_SIZE };
}

/** Shrinks a box to the page's visible box where it is larger, then moves it inside. */
export function clampToPage(rect, box) {
  const width = Math.min(widthOf(rect), widthOf(box));
  const height = Math.min(heightOf(rect), heightOf(box));
  const x1 = clampNumber(rect[0], box[0], box[2] - width);
  const y1 = clampNumber(rect[1], box[1], box[3] - height);
  return [x1, y1, x1 + width, y1 + height];
}

export function centredBox(centre, width, height) {
  return [centre.x - width / 2, centre.y - height / 2, centre.x + width / 2, centre.y + height / 2];
}

const centreOf = (rect) => ({ x: (rect[0] + rect[2]) / 2, y: (rect[1] + rect[3]) / 2 });

/**
 * What a press and release that never passed the drag threshold leaves: in "draw" mode a stamp
 * centred on the click (the default size on an empty page, else the old stamp's size and
 * orientation); in the other modes the old stamp as it was.
 */
export function clickedStamp({ mode, pageIndex, old, point, box }) {
  if (mode !== 'draw' && old) return { ...old, rect: clampToPage(old.rect, box) };
  const width = old ? widthOf(old.rect) : DEFAULT_STAMP_SIZE.width;
  const height = old ? heightOf(old.rect) : DEFAULT_STAMP_SIZE.height;
  return { pageIndex, rect: clampToPage(centredBox(point, width, height), box), vertical: old?.vertical ?? false };
}

// The page's user space seen on screen: with /Rotate the corner at the sheet's top left is not
// (x1, y2), and the handle at the bottom right pulls on other edges. For each rotation, which
// edges of the box the top-left corner lies on: true for the larger coordinate.
const TOP_LEFT_CORNER = {
  0: { right: false, top: true },
  90: { right: false, top: false },
  180: { right: true, top: false },
  270: { right: true, top: true },
};

function resizedBox(old, point, rotation) {
  const corner = TOP_LEFT_CORNER[((rotation % 360) + 360) % 360] ?? TOP_LEFT_CORNER[0];
  const minimum = minimumSize(old.vertical);
  const [x1, y1, x2, y2] = old.rect;
  const xs = corner.right ? [Math.min(point.x, x2 - minimum.width), x2] : [x1, Math.max(point.x, x1 + minimum.width)];
  const ys = corner.top ? [Math.min(point.y, y2 - minimum.height), y2] : [y1, Math.max(point.y, y1 + minimum.height)];
  return [xs[0], ys[0], xs[1], ys[1]];
}

/**
 * The stamp under a drag that passed the threshold, from the press and the pointer in PDF
 * points. `rotation` is the page's rotation, so that the screen's top-left corner stays put in
 * a resize whatever way the page is turned.
 */
export function draggedStamp({ mode, pageIndex, old, press, point, box, rotation = 0 }) {
  if (mode === 'move' && old) {
    const dx = point.x - press.x;
    const dy = point.y - press.y;
    const [x1, y1, x2, y2] = old.rect;
    return { ...old, rect: clampToPage([x1 + dx, y1 + dy, x2 + dx, y2 + dy], box) };
  }
  if (mode === 'resize' && old) return { ...old, rect: clampToPage(resizedBox(old, point, rotation), box) };
  const vertical = old?.vertical ?? false;
  const minimum = minimumSize(vertical);
  const spanned = [
    Math.min(press.x, point.x),
    Math.min(press.y, point.y),
    Math.max(press.x, point.x),
    Math.max(press.y, point.y),
  ];
  const width = Math.max(widthOf(spanned), minimum.width);
  const height = Math.max(heightOf(spanned), minimum.height);
  return { pageIndex, rect: clampToPage(centredBox(centreOf(spanned), width, height), box), vertical };
}

/** A quarter turn about the box's centre, then back inside the page. */
export function turnedStamp(stamp, box) {
  const centre = centreOf(stamp.rect);
  const rect = centredBox(centre, heightOf(stamp.rect), widthOf(stamp.rect));
  return { ...stamp, rect: clampToPage(rect, box), vertical: !stamp.vertical };
}

/**
 * The list with `source` copied to every page: the same size, orientation and offset from each
 * page's visible-box corner, each copy kept on its page by the page clamp. Pages that had a stamp
 * keep their place in the list; the others are appended in page order. `source` is in the list.
 */
export function copiedToAllPages(stamps, source, boxes) {
  const own = boxes[source.pageIndex];
  const dx = source.rect[0] - own[0];
  const dy = source.rect[1] - own[1];
  const width = widthOf(source.rect);
  const height = heightOf(source.rect);
  const copyOn = (pageIndex) => {
    if (pageIndex === source.pageIndex) return source;
    const box = boxes[pageIndex];
    const rect = [box[0] + dx, box[1] + dy, box[0] + dx + width, box[1] + dy + height];
    return { pageIndex, rect: clampToPage(rect, box), vertical: source.vertical };
  };
  const listed = new Set(stamps.map((stamp) => stamp.pageIndex));
  const added = boxes.map((_, pageIndex) => pageIndex).filter((pageIndex) => !listed.has(pageIndex));
  return [...stamps.map((stamp) => copyOn(stamp.pageIndex)), ...added.map(copyOn)];
}

/**
 * Where a stamp stands on its page, in whole points, as a person would describe it: its size,
 * and its offsets from the left and bottom edges of the page's visible box.
 */
export function stampPlacement(rect, box) {
  return {
    width: Math.round(widthOf(rect)),
    height: Math.round(heightOf(rect)),
    left: Math.round(rect[0] - box[0]),
    bottom: Math.round(rect[1] - box[1]),
  };
}

/** The list with the page's stamp set: in its old place when the page had one, else last. */
export function withPageStamp(stamps, stamp) {
  const at = stamps.findIndex((each) => each.pageIndex === stamp.pageIndex);
  if (at < 0) return [...stamps, stamp];
  return stamps.map((each, index) => (index === at ? stamp : each));
}

export function withoutPageStamp(stamps, pageIndex) {
  return stamps.filter((stamp) => stamp.pageIndex !== pageIndex);
}

const twoDecimals = (value) => Math.round(value * 100) / 100;

/** The list handed to the controller: new records in list order, coordinates to 2 decimals. */
export function reportedStamps(stamps) {
  return stamps.map(({ pageIndex, rect, vertical }) => ({
    pageIndex,
    rect: rect.map(twoDecimals),
    vertical,
  }));
}

/** The zoom level closest by ratio; on a tie the smaller one. */
export function nearestZoomLevel(factor) {
  let best = zoomLevels[0];
  for (const level of zoomLevels) {
    if (Math.abs(Math.log(level / factor)) < Math.abs(Math.log(best / factor))) best = level;
  }
  return best;
}

/** The next level up (positive direction) or down from the factor, or null at either end. */
export function zoomLevelAfter(factor, direction) {
  if (direction > 0) return zoomLevels.find((level) => level > factor + 0.001) ?? null;
  return zoomLevels.findLast((level) => level < factor - 0.001) ?? null;
}

/** CSS pixels per point for a page `pageWidth` points wide at scale 1 (in points). */
export function pageScale(mode, containerWidth, pageWidth) {
  if (mode === 'fit') return Math.min(containerWidth / pageWidth, FIT_LIMIT * CSS_PIXELS_PER_POINT);
  return mode * CSS_PIXELS_PER_POINT;
}

/**
 * The sheet nearest the point vertically (0 inside it; on a tie the earlier) and the point's
 * place on it as fractions of its size. `sheets` are screen boxes {left, top, width, height}.
 */
export function findAnchor(sheets, point) {
  let best = null;
  let bestDistance = Infinity;
  sheets.forEach((sheet, index) => {
    const distance = Math.max(sheet.top - point.y, point.y - (sheet.top + sheet.height), 0);
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  });
  if (best === null) return null;
  const sheet = sheets[best];
  return {
    index: best,
    fractionX: (point.x - sheet.left) / sheet.width,
    fractionY: (point.y - sheet.top) / sheet.height,
  };
}

/** The first index whose sheet reaches below `y`, by bisection over ascending tops. */
function firstReaching(tops, heights, y) {
  let low = 0;
  let high = tops.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (tops[middle] + heights[middle] <= y) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * The pages (indexes, nearest the view's middle first) that meet the band from `from` to `to`,
 * for sheets stacked at `tops` with `heights` in one coordinate system.
 */
export function pagesInBand(tops, heights, from, to) {
  const pages = [];
  for (let index = firstReaching(tops, heights, from); index < tops.length && tops[index] < to; index++) {
    pages.push(index);
  }
  const middle = (from + to) / 2;
  const distance = (index) => Math.abs(tops[index] + heights[index] / 2 - middle);
  return pages.sort((a, b) => distance(a) - distance(b) || a - b);
}
