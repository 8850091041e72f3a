import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { fakePage } from '../testing/fake-dom.js';
import { fakeWindow } from '../testing/fake-window.js';
import { createLayout, currentScale, stacked } from './layout.js';
import { createRenderCache } from './render-cache.js';

const tick = () => new Promise((done) => setImmediate(done));

function setUp() {
  const { window, clock, container, resized } = fakeWindow();
  const cache = createRenderCache({ document: window.document, ratio: () => 1 });
  const layout = createLayout({ window, container, cache });
  const pages = [fakePage({ width: 600, height: 800 }), fakePage({ width: 600, height: 800 })];
  return { clock, container, layout, pages, resized };
}

// Lets every render started, now or by the layouts as they go on, finish.
async function finishAll(pages) {
  for (let round = 0; round < 10; round++) {
    pages.forEach((page) => page.renders.forEach((render) => render.finish()));
    await tick();
  }
}
const shownScales = (container) => container.children.map((element) => element.style.width);

describe('laying the pages out', () => {
  it('shows only the latest layout started, once the pages in view are rendered', async () => {
    const { container, layout, pages } = setUp();
    const placed = [];
    const first = layout.layOut(pages, { placeable: true, placed: (sheets) => placed.push(sheets.length) });
    layout.mode = 2;
    const second = layout.layOut(pages, { placeable: true, placed: (sheets) => placed.push(sheets.length) });
    await tick();
    assert.equal(container.children.length, 0, 'nothing before the pages in view are rendered');
    await finishAll(pages);
    assert.deepEqual(await Promise.all([first, second]), [false, true]);
    assert.deepEqual(placed, [2]);
    assert.deepEqual(shownScales(container), ['1600px', '1600px']);
    assert.equal(container.children[0].className, 'page placeable');
  });

  it('keeps the old sheets on screen while a new zoom renders, and fits each page to the width', async () => {
    const { container, layout, pages } = setUp();
    const opened = layout.layOut(pages, { placeable: false, placed() {} });
    await tick();
    await finishAll(pages);
    await opened;
    assert.deepEqual(shownScales(container), ['800px', '800px'], 'fit: 800 pixels wide, under 125 %');
    layout.mode = 0.5;
    const zoomed = layout.layOut(pages, { placeable: false, placed() {} });
    await tick();
    assert.deepEqual(shownScales(container), ['800px', '800px']);
    await finishAll(pages);
    await zoomed;
    assert.deepEqual(shownScales(container), ['400px', '400px']);
    assert.equal(layout.currentScale(), 0.5);
  });

  it('stops a layout under way when cleared, and leaves the container empty', async () => {
    const { container, layout, pages } = setUp();
    const opened = layout.layOut(pages, { placeable: false, placed: assert.fail });
    layout.clear();
    await finishAll(pages);
    assert.equal(await opened, false);
    assert.equal(container.children.length, 0);
  });

  const refits = [
    [
      'a width change in "fit" mode lays out again once, 120 ms after the last',
      'fit',
      [700, 650],
      [
        [69, 0],
        [1, 1],
        [500, 1],
      ],
    ],
    ['a change of height alone does nothing', 'fit', [800], [[500, 0]]],
    ['a width change in a numeric zoom does nothing', 1.5, [700], [[500, 0]]],
  ];
  for (const [name, mode, widths, expected] of refits) {
    it(name, async () => {
      const { clock, container, layout, pages, resized } = setUp();
      layout.mode = mode;
      const opened = layout.layOut(pages, { placeable: false, placed() {} });
      await tick();
      await finishAll(pages);
      await opened;
      let refitted = 0;
      layout.watch({ viewChanged() {}, refit: () => (refitted += 1) });
      for (const width of widths) {
        container.clientWidth = width;
        resized();
        clock.advance(50);
      }
      for (const [later, count] of expected) {
        clock.advance(later);
        assert.equal(refitted, count);
      }
    });
  }
});

describe('the zoom arithmetic of a layout', () => {
  const sheet = (scale) => ({ viewport: { scale } });
  const cases = [
    ['a numeric mode is its own factor', 2, [sheet(4)], 2],
    ['"fit" shows the first page\'s scale at 100 %', 'fit', [sheet((0.83 * 96) / 72), sheet(3)], 0.83],
    ['"fit" with nothing laid out is 100 %', 'fit', [], 1],
  ];
  for (const [name, mode, sheets, expected] of cases) {
    it(name, () => assert.equal(Math.round(currentScale(mode, sheets) * 1000) / 1000, expected));
  }

  it('stacks sheets with the gap between them', () => {
    assert.deepEqual(stacked([100, 50, 70], 10), { tops: [0, 110, 170], bottom: 250 });
  });
});
