import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { fakeSheets, overlayOn } from '../testing/fake-sheets.js';

const boxesOf = (sheet) => sheet.element.querySelectorAll('.signature-box');

describe('drawing the stamps on the sheets', () => {
  it('places the box through the page viewport, with its buttons, labels and resize handle', () => {
    const scene = fakeSheets({ count: 2, scale: 2, viewBox: [0, 0, 400, 600] });
    const { overlay } = overlayOn(scene);
    overlay.put({ pageIndex: 1, rect: [10, 500, 230, 566], vertical: false });
    overlay.drawAll();
    assert.equal(boxesOf(scene.sheets[0]).length, 0);
    const [box] = boxesOf(scene.sheets[1]);
    assert.deepEqual(box.style, { left: '20px', top: '68px', width: '440px', height: '132px' });
    const buttons = box.querySelectorAll('.stamp-controls button');
    assert.deepEqual(
      buttons.map((button) => [
        button.className,
        button.type,
        button.textContent,
        button.title,
        button.getAttribute('aria-label'),
      ]),
      [
        ['turn', 'button', '\u21bb', '«turn»', '«turn»'],
        ['all', 'button', '«allPages»', '«allPagesTitle»', '«allPagesTitle»'],
        ['remove', 'button', '\u2715', '«remove»', '«remove»'],
      ],
    );
    assert.equal(box.querySelector('.stamp-resize').title, '«resize»');
    assert.equal(box.querySelector('.stamp-controls').className, 'stamp-controls');
    // Named for screen readers with its page and its place there in whole points, and reached with Tab.
    assert.equal(box.getAttribute('aria-label'), '«stampBox» 2 {"width":220,"height":66,"left":10,"bottom":500}');
    assert.equal(box.getAttribute('role'), 'group');
    assert.equal(box.getAttribute('aria-describedby'), 'stamp-keys');
    assert.equal(box.tabIndex, 0);
  });

  it('keeps the focus on a stamp that is drawn again', () => {
    const scene = fakeSheets({ count: 2 });
    const { overlay } = overlayOn(scene);
    overlay.put({ pageIndex: 0, rect: [10, 500, 230, 566], vertical: false });
    overlay.put({ pageIndex: 1, rect: [10, 500, 230, 566], vertical: false });
    overlay.drawAll();
    boxesOf(scene.sheets[1])[0].focus();
    overlay.drawAll();
    assert.equal(scene.document.activeElement, boxesOf(scene.sheets[1])[0]);
    assert.equal(boxesOf(scene.sheets[1]).length, 1);
  });

  const flips = [
    ['47 pixels below the top shows the buttons below', 47, true],
    ['48 pixels below the top keeps them above', 48, false],
  ];
  for (const [name, top, below] of flips) {
    it(`a stamp ${name}`, () => {
      const scene = fakeSheets();
      const { overlay } = overlayOn(scene);
      overlay.put({ pageIndex: 0, rect: [100, 800 - top - 66, 320, 800 - top], vertical: false });
      overlay.drawAll();
      assert.equal(scene.sheets[0].element.querySelector('.stamp-controls').classList.contains('below'), below);
    });
  }

  it('offers no copy to every page in a one-page document', () => {
    const scene = fakeSheets({ count: 1 });
    const { overlay } = overlayOn(scene);
    overlay.put({ pageIndex: 0, rect: [100, 100, 320, 166], vertical: false });
    overlay.drawAll();
    assert.equal(scene.sheets[0].element.querySelector('button.all'), null);
  });

  it('shows nothing in a read-only view', () => {
    const scene = fakeSheets();
    const { overlay } = overlayOn(scene);
    overlay.reset(null);
    overlay.put({ pageIndex: 0, rect: [100, 100, 320, 166], vertical: false });
    overlay.drawAll();
    assert.equal(boxesOf(scene.sheets[0]).length, 0);
  });

  it('draws the picture of a sheet far from the view only when it is painted, and once', () => {
    const scene = fakeSheets({ scale: 1.5 });
    let near = false;
    const { overlay, pictures } = overlayOn(scene, { near: () => near });
    overlay.setContent({ name: 'ANA', date: new Date(0) });
    overlay.put({ pageIndex: 0, rect: [100, 100, 320, 166], vertical: true });
    overlay.drawAll();
    assert.equal(pictures.length, 0);
    overlay.paint(scene.sheets[0]);
    overlay.paint(scene.sheets[0]);
    assert.equal(pictures.length, 1);
    const [width, height, scale, content, vertical, placement] = pictures[0].arguments;
    assert.deepEqual([width, height, scale, content.name, vertical], [330, 99, 1.5, 'ANA', true]);
    assert.deepEqual([placement.width, placement.height], [220, 66]);
    assert.equal(pictures[0].canvas, scene.sheets[0].element.querySelector('.signature-box canvas'));
    near = true;
    overlay.setContent(null);
    assert.equal(pictures.length, 2);
    assert.equal(pictures[1].arguments[3], null);
  });
});

describe('the stamp buttons', () => {
  const a = { pageIndex: 0, rect: [100, 100, 320, 166], vertical: false };
  const c = { pageIndex: 2, rect: [10.004, 20, 230.006, 86], vertical: false };
  const cases = [
    [
      'turning keeps the stamp in its place in the list and reports the list rounded',
      0,
      'turn',
      [
        { pageIndex: 0, rect: [177, 23, 243, 243], vertical: true },
        { pageIndex: 2, rect: [10, 20, 230.01, 86], vertical: false },
      ],
    ],
    ['removing leaves the others', 0, 'remove', [{ pageIndex: 2, rect: [10, 20, 230.01, 86], vertical: false }]],
    [
      'copying to every page replaces in place and appends the pages without one',
      2,
      'all',
      [
        { pageIndex: 0, rect: [10, 20, 230.01, 86], vertical: false },
        { pageIndex: 2, rect: [10, 20, 230.01, 86], vertical: false },
        { pageIndex: 1, rect: [10, 20, 230.01, 86], vertical: false },
      ],
    ],
  ];
  for (const [name, page, button, expected] of cases) {
    it(name, () => {
      const scene = fakeSheets({ count: 3 });
      const { overlay, reports } = overlayOn(scene);
      overlay.put(a);
      overlay.put(c);
      overlay.drawAll();
      scene.sheets[page].element.querySelector(`button.${button}`).click();
      assert.deepEqual(reports, [expected]);
      assert.equal(
        scene.sheets.reduce((count, sheet) => count + boxesOf(sheet).length, 0),
        expected.length,
        'every stamp drawn again',
      );
    });
  }
});
