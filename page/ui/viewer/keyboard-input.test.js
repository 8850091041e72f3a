import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { fakeSheets, overlayOn } from '../testing/fake-sheets.js';
import { attachKeyboardInput } from './keyboard-input.js';

// Two pages whose visible box is 600 × 800 points, shown at scale 1, with keys attached.
function scene() {
  const made = fakeSheets({ count: 2 });
  const { overlay, reports } = overlayOn(made);
  for (const sheet of made.sheets) attachKeyboardInput(sheet, overlay);
  const { document, sheets } = made;
  const boxOf = (pageIndex) => sheets[pageIndex].element.querySelector('.signature-box');
  /** Presses `key` on `target`; answers whether the key was taken (its default prevented). */
  const press = (target, key, held = {}) =>
    !target.dispatchEvent({
      type: 'keydown',
      key,
      shiftKey: false,
      ctrlKey: false,
      altKey: false,
      metaKey: false,
      ...held,
    });
  return { document, sheets, overlay, reports, boxOf, press };
}

describe('the keyboard on a page', () => {
  it('takes the focus and says which keys it takes', () => {
    const { sheets } = scene();
    assert.equal(sheets[0].element.tabIndex, 0);
    assert.equal(sheets[0].element.getAttribute('aria-describedby'), 'page-keys');
  });

  for (const key of ['Enter', ' ']) {
    it(`${JSON.stringify(key)} places the default stamp at the centre, reports it and focuses it`, () => {
      const { document, sheets, reports, boxOf, press } = scene();
      assert.equal(press(sheets[1].element, key), true);
      assert.deepEqual(reports, [[{ pageIndex: 1, rect: [190, 367, 410, 433], vertical: false }]]);
      assert.equal(document.activeElement, boxOf(1));
    });
  }

  it('goes to the stamp a page already has, without moving it', () => {
    const { document, sheets, overlay, reports, boxOf, press } = scene();
    overlay.put({ pageIndex: 0, rect: [10, 20, 230, 86], vertical: false });
    overlay.drawAll();
    press(sheets[0].element, 'Enter');
    assert.deepEqual(reports, []);
    assert.equal(document.activeElement, boxOf(0));
  });

  it('leaves other keys, and Enter with Ctrl, to the page', () => {
    const { sheets, reports, press } = scene();
    assert.equal(press(sheets[0].element, 'ArrowDown'), false);
    assert.equal(press(sheets[0].element, 'Enter', { ctrlKey: true }), false);
    assert.deepEqual(reports, []);
  });
});

describe('the keyboard on a stamp', () => {
  function withStamp() {
    const made = scene();
    made.press(made.sheets[0].element, 'Enter');
    made.reports.length = 0;
    return made;
  }

  const changes = [
    ['ArrowRight', {}, [195, 367, 415, 433], false],
    ['ArrowUp', { shiftKey: true }, [190, 417, 410, 483], false],
    ['+', { shiftKey: true }, [190, 364, 420, 433], false],
    ['-', {}, [190, 370, 400, 433], false],
    ['r', {}, [267, 290, 333, 510], true],
    ['ArrowRight', { ctrlKey: true }, [190, 367, 420, 433], false],
    ['ArrowDown', { ctrlKey: true }, [190, 357, 410, 433], false],
  ];
  for (const [key, held, rect, vertical] of changes) {
    it(`${JSON.stringify(key)} ${JSON.stringify(held)} changes it, reports it and keeps the focus`, () => {
      const { document, sheets, reports, boxOf, press } = withStamp();
      assert.equal(press(boxOf(0), key, held), true);
      assert.deepEqual(reports, [[{ pageIndex: 0, rect, vertical }]]);
      assert.equal(document.activeElement, boxOf(0));
      assert.equal(sheets[0].element.querySelectorAll('.signature-box').length, 1);
    });
  }

  it('A copies it to every page as its button does, keeping the focus', () => {
    const { document, reports, boxOf, press } = withStamp();
    press(boxOf(0), 'a');
    assert.deepEqual(
      reports.at(-1).map((stamp) => [stamp.pageIndex, stamp.rect]),
      [
        [0, [190, 367, 410, 433]],
        [1, [190, 367, 410, 433]],
      ],
    );
    assert.equal(document.activeElement, boxOf(0));
  });

  for (const key of ['Delete', 'Backspace']) {
    it(`${key} removes it and gives the focus back to the page`, () => {
      const { document, sheets, reports, boxOf, press } = withStamp();
      press(boxOf(0), key);
      assert.deepEqual(reports, [[]]);
      assert.equal(boxOf(0), null);
      assert.equal(document.activeElement, sheets[0].element);
    });
  }

  it('Escape gives the focus back to the page and changes nothing', () => {
    const { document, sheets, reports, boxOf, press } = withStamp();
    press(boxOf(0), 'Escape');
    assert.deepEqual(reports, []);
    assert.equal(document.activeElement, sheets[0].element);
  });

  it('leaves the zoom shortcuts and the keys of its own buttons alone', () => {
    const { reports, boxOf, press } = withStamp();
    assert.equal(press(boxOf(0), '+', { ctrlKey: true }), false);
    assert.equal(press(boxOf(0), 'ArrowLeft', { altKey: true }), false);
    assert.equal(press(boxOf(0).querySelector('.stamp-controls .turn'), 'r'), false);
    assert.deepEqual(reports, []);
  });
});
