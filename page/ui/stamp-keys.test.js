import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  LARGE_MOVE_STEP,
  LARGE_STRETCH_STEP,
  MOVE_STEP,
  RESIZE_STEP,
  STRETCH_STEP,
  movedStamp,
  pageKeyAction,
  placedStamp,
  resizedStamp,
  stampKeyAction,
  stretchedStamp,
} from './stamp-keys.js';

const A4 = [0, 0, 595, 842];
const key = (value, held = {}) => ({
  key: value,
  shiftKey: false,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  ...held,
});
const stamp = (rect, vertical = false) => ({ pageIndex: 0, rect, vertical });
const rounded = (result) => result.rect.map((value) => Math.round(value * 1000) / 1000);

describe('keys on a focused page', () => {
  const cases = [
    [key('Enter'), 'place'],
    [key(' '), 'place'],
    [key('Enter', { ctrlKey: true }), null],
    [key(' ', { altKey: true }), null],
    [key('a'), null],
    [key('Tab'), null],
    [key('ArrowDown'), null],
  ];
  for (const [event, expected] of cases) {
    it(`${JSON.stringify(event.key)}${event.ctrlKey ? ' with Ctrl' : ''}${event.altKey ? ' with Alt' : ''} → ${expected}`, () => {
      assert.equal(pageKeyAction(event), expected);
    });
  }

  it('places the default stamp at the centre of the visible box, also of a cropped page', () => {
    assert.deepEqual(placedStamp(2, A4), { pageIndex: 2, rect: [187.5, 388, 407.5, 454], vertical: false });
    assert.deepEqual(placedStamp(0, [100, 200, 300, 400]).rect, [100, 267, 300, 333]);
  });
});

describe('keys on a focused stamp', () => {
  const cases = [
    ['ArrowRight', {}, { kind: 'move', right: MOVE_STEP, up: 0 }],
    ['ArrowLeft', {}, { kind: 'move', right: -MOVE_STEP, up: 0 }],
    ['ArrowUp', {}, { kind: 'move', right: 0, up: MOVE_STEP }],
    ['ArrowDown', { shiftKey: true }, { kind: 'move', right: 0, up: -LARGE_MOVE_STEP }],
    ['+', { shiftKey: true }, { kind: 'resize', grow: RESIZE_STEP }],
    ['=', {}, { kind: 'resize', grow: RESIZE_STEP }],
    ['-', {}, { kind: 'resize', grow: -RESIZE_STEP }],
    ['r', {}, { kind: 'turn' }],
    ['R', { shiftKey: true }, { kind: 'turn' }],
    ['a', {}, { kind: 'copy' }],
    ['Delete', {}, { kind: 'remove' }],
    ['Backspace', {}, { kind: 'remove' }],
    ['Escape', {}, { kind: 'leave' }],
    // Ctrl and an arrow pull the resize handle, which no shortcut uses.
    ['ArrowRight', { ctrlKey: true }, { kind: 'stretch', right: STRETCH_STEP, up: 0 }],
    ['ArrowUp', { ctrlKey: true, shiftKey: true }, { kind: 'stretch', right: 0, up: LARGE_STRETCH_STEP }],
    ['ArrowDown', { ctrlKey: true, altKey: true }, null],
    // The zoom and file shortcuts, and keys that mean nothing here, are left alone.
    ['+', { ctrlKey: true }, null],
    ['-', { ctrlKey: true }, null],
    ['0', { ctrlKey: true }, null],
    ['o', { ctrlKey: true }, null],
    ['ArrowLeft', { altKey: true }, null],
    ['r', { metaKey: true }, null],
    ['Enter', {}, null],
    ['Tab', {}, null],
    ['x', {}, null],
  ];
  for (const [value, held, expected] of cases) {
    it(`${JSON.stringify(value)} ${JSON.stringify(held)} → ${JSON.stringify(expected)}`, () => {
      assert.deepEqual(stampKeyAction(key(value, held)), expected);
    });
  }
});

describe('moving a stamp by keys', () => {
  const cases = [
    // rotation, screen travel, start, expected
    [0, { right: 5, up: 0 }, [100, 100, 320, 166], [105, 100, 325, 166]],
    [0, { right: 0, up: -50 }, [100, 100, 320, 166], [100, 50, 320, 116]],
    // Stopped by the page's edge, as the pointer's clamp does.
    [0, { right: -50, up: 0 }, [20, 100, 240, 166], [0, 100, 220, 166]],
    [0, { right: 0, up: 50 }, [100, 760, 320, 826], [100, 776, 320, 842]],
    // A page turned a quarter clockwise shows its user space's y axis to the right.
    [90, { right: 5, up: 0 }, [100, 100, 166, 320], [100, 105, 166, 325]],
    [90, { right: 0, up: 5 }, [100, 100, 166, 320], [95, 100, 161, 320]],
    [180, { right: 5, up: 5 }, [100, 100, 320, 166], [95, 95, 315, 161]],
    [270, { right: 5, up: 5 }, [100, 100, 166, 320], [105, 95, 171, 315]],
  ];
  for (const [rotation, travel, start, expected] of cases) {
    it(`rotation ${rotation}, ${JSON.stringify(travel)}`, () => {
      const moved = movedStamp(stamp(start), travel, A4, rotation);
      assert.deepEqual(rounded(moved), expected);
      assert.equal(moved.vertical, false);
    });
  }
});

describe('stretching a stamp by keys', () => {
  const cases = [
    // rotation, handle travel on screen, start, expected
    [0, { right: 10, up: 0 }, [100, 100, 320, 166], [100, 100, 330, 166]],
    [0, { right: 0, up: -10 }, [100, 100, 320, 166], [100, 90, 320, 166]],
    [0, { right: 0, up: 50 }, [100, 100, 320, 166], [100, 142, 320, 166]],
    [0, { right: -500, up: 0 }, [100, 100, 320, 166], [100, 100, 180, 166]],
    [0, { right: 500, up: 0 }, [100, 100, 320, 166], [100, 100, 595, 166]],
    [90, { right: 10, up: -10 }, [100, 100, 320, 166], [100, 100, 330, 176]],
  ];
  for (const [rotation, travel, start, expected] of cases) {
    it(`rotation ${rotation}, ${JSON.stringify(travel)}`, () => {
      assert.deepEqual(rounded(stretchedStamp(stamp(start), travel, A4, rotation)), expected);
    });
  }
});

describe('resizing a stamp by keys', () => {
  it('grows and shrinks the width by the step and the height in proportion, the top left staying', () => {
    assert.deepEqual(rounded(resizedStamp(stamp([100, 100, 320, 166]), 10, A4)), [100, 97, 330, 166]);
    assert.deepEqual(rounded(resizedStamp(stamp([100, 100, 320, 166]), -10, A4)), [100, 103, 310, 166]);
  });

  it('stops at the minimum size, 80 × 24, or 24 × 80 when vertical', () => {
    assert.deepEqual(rounded(resizedStamp(stamp([100, 100, 185, 125.5]), -10, A4)), [100, 101.5, 180, 125.5]);
    let small = stamp([100, 100, 180, 124]);
    for (let press = 0; press < 5; press++) small = resizedStamp(small, -10, A4);
    assert.deepEqual(rounded(small), [100, 100, 180, 124]);
    const vertical = resizedStamp(stamp([100, 100, 124, 180], true), -10, A4);
    assert.deepEqual(rounded(vertical), [100, 100, 124, 180]);
  });

  it('keeps the stamp on the page when growing at its edge', () => {
    const grown = resizedStamp(stamp([375, 100, 595, 166]), 10, A4);
    assert.deepEqual(rounded(grown), [365, 97, 595, 166]);
  });

  it('keeps the corner at the screen’s top left on a turned page', () => {
    // At 90°, the top left on screen is the box's lowest x and y; the handle pulls x2 and y2,
    // and the box's x extent is its height on screen.
    assert.deepEqual(rounded(resizedStamp(stamp([100, 100, 320, 166]), 10, A4, 90)), [100, 100, 353.333, 176]);
    // At 180°, it is the highest x and y.
    assert.deepEqual(rounded(resizedStamp(stamp([100, 100, 320, 166]), 10, A4, 180)), [90, 100, 320, 169]);
  });
});
