// The stamps from the keyboard: what a key asks of a focused page or stamp, and the stamp it
// leaves. Steps are in PDF points and directions as seen on screen, whatever way the page is
// turned; every stamp stays inside its page by the same clamp as the pointer's.
import { clampToPage, clickedStamp, draggedStamp } from './stamp-geometry.js';

/** Points an arrow key moves a stamp, and with Shift held. */
export const MOVE_STEP = 5;
export const LARGE_MOVE_STEP = 50;
/** Points of width a resize key adds or takes away; the height follows in proportion. */
export const RESIZE_STEP = 10;
/** Points Ctrl and an arrow move the stamp's resize handle by, and with Shift held as well. */
export const STRETCH_STEP = 10;
export const LARGE_STRETCH_STEP = 50;

// Keys held with Ctrl, Alt or the command key belong to the program's shortcuts.
const withModifier = (event) => event.ctrlKey || event.metaKey || event.altKey;

/** A key on a focused page: "place" for Enter or Space, otherwise null (left to the page). */
export function pageKeyAction(event) {
  if (withModifier(event)) return null;
  return event.key === 'Enter' || event.key === ' ' ? 'place' : null;
}

const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] };

/**
 * A key on a focused stamp: { kind: "move", right, up } with the screen travel in points,
 * { kind: "resize", grow } with the change of width in points, { kind: "stretch", right, up }
 * with the travel of the resize handle (Ctrl and an arrow, which no shortcut uses), or { kind }
 * for "turn", "remove", "copy" (to every page) and "leave" (back to the page); null for any other
 * key.
 */
export function stampKeyAction(event) {
  const arrow = ARROWS[event.key];
  if (arrow && event.ctrlKey && !event.metaKey && !event.altKey) {
    const step = event.shiftKey ? LARGE_STRETCH_STEP : STRETCH_STEP;
    return { kind: 'stretch', right: arrow[0] * step, up: arrow[1] * step };
  }
  if (withModifier(event)) return null;
  if (arrow) {
    const step = event.shiftKey ? LARGE_MOVE_STEP : MOVE_STEP;
    return { kind: 'move', right: arrow[0] * step, up: arrow[1] * step };
  }
  switch (event.key) {
    case '+':
    case '=':
      return { kind: 'resize', grow: RESIZE_STEP };
    case '-':
      return { kind: 'resize', grow: -RESIZE_STEP };
    case 'r':
    case 'R':
      return { kind: 'turn' };
    case 'a':
    case 'A':
      return { kind: 'copy' };
    case 'Delete':
    case 'Backspace':
      return { kind: 'remove' };
    case 'Escape':
      return { kind: 'leave' };
    default:
      return null;
  }
}

// Screen right and screen up as directions of the page's user space, for each page rotation.
const SCREEN_AXES = {
  0: { right: [1, 0], up: [0, 1] },
  90: { right: [0, 1], up: [-1, 0] },
  180: { right: [-1, 0], up: [0, -1] },
  270: { right: [0, -1], up: [1, 0] },
};
const axesOf = (rotation) => SCREEN_AXES[((rotation % 360) + 360) % 360] ?? SCREEN_AXES[0];
const dot = (point, axis) => point[0] * axis[0] + point[1] * axis[1];

/** The stamp a click at the centre of the page's visible box would leave on an empty page. */
export function placedStamp(pageIndex, box) {
  const point = { x: (box[0] + box[2]) / 2, y: (box[1] + box[3]) / 2 };
  return clickedStamp({ mode: 'draw', pageIndex, old: null, point, box });
}

/** The stamp moved by `right` and `up` points on screen, then kept inside the page. */
export function movedStamp(stamp, { right, up }, box, rotation = 0) {
  const axes = axesOf(rotation);
  const dx = right * axes.right[0] + up * axes.up[0];
  const dy = right * axes.right[1] + up * axes.up[1];
  const [x1, y1, x2, y2] = stamp.rect;
  return { ...stamp, rect: clampToPage([x1 + dx, y1 + dy, x2 + dx, y2 + dy], box) };
}

/** Where the resize handle lands after travelling `right` and `up` points on screen. */
function handleAfter(stamp, { right, up }, axes) {
  const handle = handleOf(stamp.rect, axes);
  return {
    x: handle[0] + right * axes.right[0] + up * axes.up[0],
    y: handle[1] + right * axes.right[1] + up * axes.up[1],
  };
}

/** The corner that the resize handle sits on: furthest right and furthest down on screen. */
function handleOf([x1, y1, x2, y2], axes) {
  const corners = [
    [x1, y1],
    [x1, y2],
    [x2, y1],
    [x2, y2],
  ];
  const reach = (corner) => dot(corner, axes.right) - dot(corner, axes.up);
  return corners.reduce((best, corner) => (reach(corner) > reach(best) ? corner : best));
}

const resizedTo = (stamp, point, box, rotation) =>
  draggedStamp({ mode: 'resize', pageIndex: stamp.pageIndex, old: stamp, point, box, rotation });

/**
 * The stamp resized as a drag of its handle would: the corner at the screen's top left stays and
 * the handle, at the bottom right, travels `right` and `up` points on screen but not off the
 * page, as the pointer cannot leave its sheet; the stamp keeps at least the minimum size.
 */
export function stretchedStamp(stamp, travel, box, rotation = 0) {
  const point = handleAfter(stamp, travel, axesOf(rotation));
  const onPage = {
    x: Math.min(Math.max(point.x, box[0]), box[2]),
    y: Math.min(Math.max(point.y, box[1]), box[3]),
  };
  return resizedTo(stamp, onPage, box, rotation);
}

/**
 * The stamp resized about the corner at the screen's top left: its width on screen changes by
 * `grow` points and its height in proportion, down to the minimum size; a stamp that grows past
 * the page's edge is moved back inside.
 */
export function resizedStamp(stamp, grow, box, rotation = 0) {
  const axes = axesOf(rotation);
  const [x1, y1, x2, y2] = stamp.rect;
  const width = Math.abs(dot([x2 - x1, y2 - y1], axes.right));
  const height = Math.abs(dot([x2 - x1, y2 - y1], axes.up));
  const point = handleAfter(stamp, { right: grow, up: (-grow * height) / width }, axes);
  return resizedTo(stamp, point, box, rotation);
}
