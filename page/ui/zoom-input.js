// Zoom from the keyboard, the mouse wheel and touchpad pinches, turned into steps and levels for
// the viewer. The wheel rule is pure so that bursts can be checked without a page.

/** Wheel events closer together than this, in the same direction, form one burst. */
export const BURST_GAP_MS = 200;
/** Pixels a burst gathers for each further zoom step. */
export const PIXELS_PER_STEP = 60;

const DOM_DELTA_PIXEL = 0;

export const startingWheel = Object.freeze({ delta: 0, direction: 0, time: -Infinity });

/**
 * Takes the accumulator and one wheel event (`deltaY`, `deltaMode`, `timeStamp`) whose vertical
 * delta is not 0. Answers the new accumulator and the zoom step: 1 in, -1 out, 0 none. A burst
 * zooms at its first event and then once per 60 pixels gathered.
 */
export function wheelStep(accumulator, { deltaY, deltaMode, timeStamp }) {
  const direction = Math.sign(deltaY);
  const amount = deltaMode === DOM_DELTA_PIXEL ? deltaY : PIXELS_PER_STEP * direction;
  const continuing = timeStamp - accumulator.time < BURST_GAP_MS && direction === accumulator.direction;
  const delta = continuing ? accumulator.delta + amount : 0;
  const next = { delta, direction, time: timeStamp };
  if (continuing && Math.abs(delta) < PIXELS_PER_STEP) return { accumulator: next, step: 0 };
  // A wheel turned away from the user (negative delta) zooms in.
  return { accumulator: { ...next, delta: 0 }, step: -direction };
}

/** The keyboard shortcuts, by key value, held with the platform's command key. */
export function shortcutAction(key) {
  switch (key.length === 1 ? key.toLowerCase() : key) {
    case 'n':
      return 'close';
    case 'o':
      return 'open';
    case '+':
    case '=':
      return 'zoomIn';
    case '-':
      return 'zoomOut';
    case '0':
      return 'fit';
    default:
      return null;
  }
}

/**
 * Installs the handlers. `actions` holds `close`, `open`, `stepZoom(direction, point)`,
 * `applyZoom(mode, point)`; `viewer` is the document viewer and `elements` the page's elements.
 */
export function installZoomInput({ window, platform, elements, viewer, actions }) {
  const commandKeyHeld = (event) => (platform === 'macos' ? event.metaKey : event.ctrlKey);

  window.document.addEventListener('keydown', (event) => {
    if (!commandKeyHeld(event)) return;
    const action = shortcutAction(event.key);
    if (action === null) return;
    event.preventDefault();
    if (action === 'close') actions.close();
    else if (action === 'open') actions.open();
    else if (action === 'zoomIn') actions.stepZoom(1, null);
    else if (action === 'zoomOut') actions.stepZoom(-1, null);
    else actions.applyZoom('fit', null);
  });

  let wheel = startingWheel;
  window.addEventListener(
    'wheel',
    (event) => {
      if (!event.ctrlKey && !event.metaKey) return;
      // The web view's own zoom would scale the whole interface.
      event.preventDefault();
      if (elements.zoomBar.hidden || !elements.viewer.contains(event.target) || event.deltaY === 0) return;
      const outcome = wheelStep(wheel, event);
      wheel = outcome.accumulator;
      if (outcome.step !== 0) actions.stepZoom(outcome.step, { x: event.clientX, y: event.clientY });
    },
    { passive: false },
  );

  let gestureBase = null;
  elements.viewer.addEventListener('gesturestart', (event) => {
    event.preventDefault();
    gestureBase = elements.zoomBar.hidden ? null : viewer.currentScale();
  });
  elements.viewer.addEventListener('gesturechange', (event) => {
    event.preventDefault();
    if (gestureBase === null) return;
    const target = viewer.nearestZoomLevel(gestureBase * event.scale);
    if (Math.abs(target - viewer.currentScale()) > 0.001) {
      actions.applyZoom(target, { x: event.clientX, y: event.clientY });
    }
  });
  elements.viewer.addEventListener('gestureend', (event) => event.preventDefault());
}
