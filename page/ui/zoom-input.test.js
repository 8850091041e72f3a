import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { shortcutAction, startingWheel, wheelStep } from './zoom-input.js';

const PIXELS = 0;
const LINES = 1;

// Feeds wheel events (deltaY, deltaMode, timeStamp) in turn and collects the zoom steps.
function steps(events) {
  let accumulator = startingWheel;
  return events.map(([deltaY, deltaMode, timeStamp]) => {
    const outcome = wheelStep(accumulator, { deltaY, deltaMode, timeStamp });
    accumulator = outcome.accumulator;
    return outcome.step;
  });
}

describe('zooming with the wheel', () => {
  const cases = [
    ['the first event of a burst zooms at once, against the wheel', [[-4, PIXELS, 0]], [1]],
    ['turning towards the user zooms out', [[4, PIXELS, 0]], [-1]],
    [
      'a burst zooms again once 60 pixels have gathered',
      [
        [-30, PIXELS, 0],
        [-30, PIXELS, 50],
        [-29, PIXELS, 100],
        [-31, PIXELS, 150],
      ],
      [1, 0, 0, 1],
    ],
    [
      'a pause of 200 ms starts a new burst',
      [
        [-10, PIXELS, 0],
        [-10, PIXELS, 199],
        [-10, PIXELS, 399],
      ],
      [1, 0, 1],
    ],
    [
      'a change of direction starts a new burst',
      [
        [-10, PIXELS, 0],
        [10, PIXELS, 20],
        [10, PIXELS, 40],
      ],
      [1, -1, 0],
    ],
    [
      'line and page deltas count 60 pixels each',
      [
        [-1, LINES, 0],
        [-1, LINES, 30],
        [3, 2, 60],
      ],
      [1, 1, -1],
    ],
  ];
  for (const [name, events, expected] of cases) {
    it(name, () => assert.deepEqual(steps(events), expected));
  }
});

describe('zoom and file shortcuts', () => {
  it('maps the key values, letters in either case, and ignores others', () => {
    const keys = ['n', 'O', '+', '=', '-', '0', 'p', 'Enter', '1'];
    assert.deepEqual(keys.map(shortcutAction), [
      'close',
      'open',
      'zoomIn',
      'zoomIn',
      'zoomOut',
      'fit',
      null,
      null,
      null,
    ]);
  });
});
