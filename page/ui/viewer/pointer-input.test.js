import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { fakeSheets, overlayOn } from '../testing/fake-sheets.js';
import { attachPointerInput } from './pointer-input.js';

// One upright page of 600 × 800 points at 100 %: the point at CSS pixel (x, y) is (x, 800 − y).
function setUp(stamps = []) {
  const scene = fakeSheets();
  const { overlay, reports } = overlayOn(scene);
  for (const stamp of stamps) overlay.put(stamp);
  overlay.drawAll();
  const [sheet] = scene.sheets;
  attachPointerInput(sheet, overlay);
  return { sheet, overlay, reports };
}

// Steps: [type, x, y, on] with `on` the element pressed ("sheet", "stamp", "handle", "controls").
function play(sheet, steps) {
  const targets = {
    sheet: () => sheet.element,
    stamp: () => sheet.element.querySelector('.signature-box canvas'),
    handle: () => sheet.element.querySelector('.stamp-resize'),
    controls: () => sheet.element.querySelector('.stamp-controls button'),
  };
  const classes = [];
  for (const [type, x, y, on = 'sheet', button = 0] of steps) {
    const event = { type, clientX: x, clientY: y, pointerId: 7, button };
    targets[on]().dispatchEvent(event);
    classes.push(sheet.element.classList.contains('moving'));
  }
  return classes;
}

const stamp = { pageIndex: 0, rect: [100, 600, 320, 666], vertical: false };
const turned = { pageIndex: 0, rect: [100, 500, 166, 720], vertical: true };

describe('placing a stamp with the pointer', () => {
  const cases = [
    [
      'a click on an empty page places a default stamp centred on it',
      [],
      [
        ['pointerdown', 300, 400],
        ['pointerup', 300, 400],
      ],
      [[{ pageIndex: 0, rect: [190, 367, 410, 433], vertical: false }]],
    ],
    [
      'a click near the edge keeps the stamp inside the page',
      [],
      [
        ['pointerdown', 5, 795],
        ['pointerup', 5, 795],
      ],
      [[{ pageIndex: 0, rect: [0, 0, 220, 66], vertical: false }]],
    ],
    [
      'a click beside a stamp moves it there with its size and turn',
      [turned],
      [
        ['pointerdown', 400, 400],
        ['pointerup', 400, 400],
      ],
      [[{ pageIndex: 0, rect: [367, 290, 433, 510], vertical: true }]],
    ],
    [
      'a press on the stamp that moves 7 pixels changes nothing but reports the list again',
      [stamp],
      [
        ['pointerdown', 150, 170, 'stamp'],
        ['pointermove', 157, 170],
        ['pointerup', 157, 170],
      ],
      [[stamp]],
    ],
    [
      'a drag on the stamp moves it by the pointer travel, reported once at the release',
      [stamp],
      [
        ['pointerdown', 150, 170, 'stamp'],
        ['pointermove', 170, 170],
        ['pointermove', 200, 150],
        ['pointerup', 200, 150],
      ],
      [[{ pageIndex: 0, rect: [150, 620, 370, 686], vertical: false }]],
    ],
    [
      'a short drag draws a stamp of the minimum size about its centre',
      [],
      [
        ['pointerdown', 100, 100],
        ['pointermove', 120, 110],
        ['pointerup', 120, 110],
      ],
      [[{ pageIndex: 0, rect: [70, 683, 150, 707], vertical: false }]],
    ],
    [
      'resizing keeps the left and top edges and stops at the minimum',
      [stamp],
      [
        ['pointerdown', 320, 200, 'handle'],
        ['pointermove', 100, 100],
        ['pointerup', 100, 100],
      ],
      [[{ pageIndex: 0, rect: [100, 642, 180, 666], vertical: false }]],
    ],
    [
      'the system taking the pointer away mid-drag puts the stamp back',
      [stamp],
      [
        ['pointerdown', 150, 170, 'stamp'],
        ['pointermove', 250, 170],
        ['pointercancel', 250, 170],
      ],
      [[stamp]],
    ],
    [
      'taking the pointer away from a drawing on an empty page leaves it empty',
      [],
      [
        ['pointerdown', 100, 100],
        ['pointermove', 200, 200],
        ['pointercancel', 200, 200],
      ],
      [[]],
    ],
    [
      'taking the pointer away before the threshold reports nothing',
      [stamp],
      [
        ['pointerdown', 150, 170, 'stamp'],
        ['pointercancel', 150, 170],
      ],
      [],
    ],
    [
      'a secondary button does nothing',
      [],
      [
        ['pointerdown', 300, 400, 'sheet', 2],
        ['pointerup', 300, 400],
      ],
      [],
    ],
    [
      'a press on the stamp buttons is left to them',
      [stamp],
      [
        ['pointerdown', 110, 120, 'controls'],
        ['pointerup', 110, 120],
      ],
      [],
    ],
  ];
  for (const [name, before, steps, expected] of cases) {
    it(name, () => {
      const { sheet, reports } = setUp(before);
      play(sheet, steps);
      assert.deepEqual(reports, expected);
    });
  }

  it('redraws only the stamp box during a drag, and marks the sheet as moving while a stamp is carried', () => {
    const { sheet, overlay, reports } = setUp([stamp]);
    const moving = play(sheet, [
      ['pointerdown', 150, 170, 'stamp'],
      ['pointermove', 250, 170],
    ]);
    assert.deepEqual(moving, [true, true]);
    assert.deepEqual(reports, []);
    assert.deepEqual(overlay.stampOf(0).rect, [200, 600, 420, 666]);
    assert.equal(sheet.element.querySelector('.signature-box').style.left, '200px');
    assert.deepEqual(play(sheet, [['pointerup', 250, 170]]), [false]);
    assert.deepEqual(sheet.element.captured, [7]);
  });
});
