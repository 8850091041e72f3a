// Draws the visible signature stamp on a canvas with the engine's own layout, so that the picture
// on screen is the one the signed PDF will show.
import { drawEmblem, layoutStamp, stampColors } from '../engine/stamp/stamp-layout.js';
import { DEFAULT_STAMP_SIZE } from './stamp-geometry.js';

const FONT_FAMILY = 'px Helvetica, Arial, sans-serif';
const BORDER_WIDTH = 0.75;

const cssColor = ({ red, green, blue }) => `rgb(${red * 255} ${green * 255} ${blue * 255})`;

let measuringContext = null;
const measuredWidths = new Map();

/** The width of a text per point of font size, in the font the canvas draws with. */
export function screenTextWidth(text) {
  let width = measuredWidths.get(text);
  if (width === undefined) {
    if (!measuringContext) {
      measuringContext = new OffscreenCanvas(1, 1).getContext('2d');
      measuringContext.font = `100${FONT_FAMILY}`;
    }
    width = measuringContext.measureText(text).width / 100;
    // Stamps are drawn on every pointer move, with the same few texts; only they are kept.
    if (measuredWidths.size > 2000) measuredWidths.clear();
    measuredWidths.set(text, width);
  }
  return width;
}

/**
 * Draws a stamp picture of `width` × `height` CSS pixels at `scale` CSS pixels per point.
 * `placement`, when given, holds the stamp's `width` and `height` in points and the `matrix` from
 * its own points (origin at its lower left, y upwards) to the canvas's CSS pixels; on a page
 * turned by /Rotate it turns the picture with the page, as the signed PDF will. Without it the
 * stamp stands upright.
 * A stamp whose text does not fit shows as its empty box.
 */
export function drawStampCanvas(canvas, width, height, scale, content, vertical, placement = null) {
  const ratio = globalThis.devicePixelRatio || 1;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  if (!content) return;
  const pointsWide = placement ? placement.width : width / scale;
  const pointsHigh = placement ? placement.height : height / scale;
  const boxWidth = vertical ? pointsHigh : pointsWide;
  const boxHeight = vertical ? pointsWide : pointsHigh;
  let layout;
  try {
    layout = layoutStamp(content.name, content.date, boxWidth, boxHeight, screenTextWidth);
  } catch {
    return;
  }

  const context = canvas.getContext('2d');
  const matrix = placement?.matrix ?? [scale, 0, 0, -scale, 0, height];
  context.setTransform(...matrix.map((value) => value * ratio));
  if (vertical) context.transform(0, 1, -1, 0, pointsWide, 0);

  context.strokeStyle = cssColor(stampColors.mark);
  context.lineWidth = layout.mark.lineWidth;
  context.lineCap = 'round';
  context.lineJoin = 'round';
  drawEmblem(layout.mark, {
    moveTo: (x, y) => {
      context.beginPath();
      context.moveTo(x, y);
    },
    lineTo: (x, y) => context.lineTo(x, y),
    curveTo: (x1, y1, x2, y2, x3, y3) => context.bezierCurveTo(x1, y1, x2, y2, x3, y3),
    stroke: () => context.stroke(),
  });

  context.strokeStyle = cssColor(stampColors.border);
  context.lineWidth = BORDER_WIDTH;
  context.strokeRect(BORDER_WIDTH / 2, BORDER_WIDTH / 2, boxWidth - BORDER_WIDTH, boxHeight - BORDER_WIDTH);

  context.fillStyle = cssColor(stampColors.text);
  for (const line of layout.lines) {
    context.save();
    context.translate(line.x, line.y);
    context.scale(1, -1);
    context.font = `${line.size}${FONT_FAMILY}`;
    context.fillText(line.text, 0, 0);
    context.restore();
  }
}

/** The certificate step's preview: a horizontal stamp of the default proportions, as wide as shown. */
export function drawStampPreview(canvas, content) {
  canvas.style.aspectRatio = `${DEFAULT_STAMP_SIZE.width} / ${DEFAULT_STAMP_SIZE.height}`;
  const scale = canvas.getBoundingClientRect().width / DEFAULT_STAMP_SIZE.width;
  if (scale === 0) return;
  drawStampCanvas(canvas, DEFAULT_STAMP_SIZE.width * scale, DEFAULT_STAMP_SIZE.height * scale, scale, content, false);
}
