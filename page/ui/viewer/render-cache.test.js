import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createFakeDocument, fakePage } from '../testing/fake-dom.js';
import { createRenderCache } from './render-cache.js';

const tick = () => new Promise((done) => setImmediate(done));

function setUp(ratio = 2) {
  const document = createFakeDocument();
  return { document, cache: createRenderCache({ document, ratio: () => ratio }) };
}

describe('rendering a sheet', () => {
  it('sizes the sheet to its page and renders at device resolution into a canvas swapped in only when done', async () => {
    const { cache } = setUp(1.5);
    const page = fakePage({ width: 100.7, height: 200.4 });
    const sheet = cache.makeSheet(page, 0, 2, true);
    assert.equal(sheet.element.className, 'page placeable');
    assert.deepEqual(sheet.element.style, { width: '201.4px', height: '400.8px' });
    const empty = sheet.element.children[0];

    const rendering = cache.render(sheet);
    assert.equal(cache.render(sheet), rendering, 'a sheet being rendered is not rendered twice');
    assert.equal(page.renders.length, 1);
    const { options } = page.renders[0];
    assert.deepEqual(options.transform, [1.5, 0, 0, 1.5, 0, 0]);
    assert.equal(sheet.element.children[0], empty, 'nothing half drawn is shown');

    page.renders[0].finish();
    await rendering;
    const shown = sheet.element.children[0];
    assert.notEqual(shown, empty);
    assert.deepEqual([shown.width, shown.height], [302, 601]);
    assert.equal(shown.context, options.canvasContext);
    await cache.render(sheet);
    assert.equal(page.renders.length, 1, 'a rendered sheet is not rendered again');
  });

  it('marks a sheet whose render failed, gives its canvas back and passes the failure on', async () => {
    const { cache } = setUp();
    const page = fakePage();
    const sheet = cache.makeSheet(page, 0, 1, false);
    const rendering = cache.render(sheet);
    page.renders[0].fail(new Error('bad page'));
    await assert.rejects(rendering, /bad page/);
    assert.equal(sheet.failed, true);
    assert.equal(page.renders[0].options.canvasContext !== null, true);
    assert.equal(sheet.element.children[0].width, 0);
  });
});

describe('keeping the view rendered', () => {
  // Ten pages 100 pixels high with no gap, the view 100 pixels high at `top`.
  function scene(top) {
    const { document, cache } = setUp(1);
    const pages = Array.from({ length: 10 }, () => fakePage({ width: 100, height: 100 }));
    const sheets = pages.map((page, index) => cache.makeSheet(page, index, 1, true));
    const view = {
      sheets,
      tops: sheets.map((_, index) => index * 100),
      heights: sheets.map(() => 100),
      band: { top, height: 100 },
    };
    return { document, cache, pages, sheets, view };
  }

  async function finishRenders(pages) {
    for (let round = 0; round < 20; round++) {
      for (const page of pages) for (const render of page.renders) render.finish();
      await tick();
    }
  }

  it('renders the view and one view height around it, nearest first, and paints their stamps', async () => {
    const { cache, pages, sheets, view } = scene(500);
    const painted = [];
    const loop = cache.keepViewRendered(
      () => view,
      (sheet) => painted.push(sheet.pageIndex),
      assert.fail,
    );
    assert.equal(
      cache.keepViewRendered(() => view, assert.fail, assert.fail),
      loop,
      'one loop at a time',
    );
    await tick();
    assert.deepEqual(
      pages.map((page) => page.renders.length),
      [0, 0, 0, 0, 0, 1, 0, 0, 0, 0],
      'the page in the view first',
    );
    await finishRenders(pages);
    await loop;
    assert.deepEqual(
      sheets.filter((sheet) => sheet.rendered).map((sheet) => sheet.pageIndex),
      [4, 5, 6],
    );
    assert.deepEqual([...new Set(painted)].sort(), [4, 5, 6]);
  });

  it('frees the pages far from the view, canvas and stamp picture, and keeps those near it', async () => {
    const { document, cache, pages, sheets, view } = scene(0);
    let loop = cache.keepViewRendered(
      () => view,
      () => {},
      assert.fail,
    );
    await finishRenders(pages);
    await loop;
    const picture = document.createElement('canvas');
    const box = document.createElement('div');
    box.className = 'signature-box';
    box.append(picture);
    sheets[0].element.append(box);
    sheets[0].painted = true;

    view.band = { top: 400, height: 100 };
    loop = cache.keepViewRendered(
      () => view,
      () => {},
      assert.fail,
    );
    await finishRenders(pages);
    await loop;
    assert.deepEqual(
      sheets.filter((sheet) => sheet.rendered).map((sheet) => sheet.pageIndex),
      [1, 3, 4, 5],
      'page 1 lies within three view heights and stays rendered',
    );
    assert.equal(sheets[0].element.children[0].width, 0);
    assert.equal(picture.width, 0);
    assert.equal(sheets[0].painted, false);
  });

  it('goes on past a page that cannot be rendered, and does not try it again', async () => {
    const { cache, pages, sheets, view } = scene(0);
    const failures = [];
    const loop = cache.keepViewRendered(
      () => view,
      () => {},
      (sheet, error) => failures.push([sheet.pageIndex, error.message]),
    );
    await tick();
    pages[0].renders[0].fail(new Error('broken'));
    await finishRenders(pages);
    await loop;
    assert.deepEqual(failures, [[0, 'broken']]);
    assert.deepEqual(
      sheets.map((sheet) => sheet.rendered),
      [false, true, false, false, false, false, false, false, false, false],
    );
    assert.equal(pages[0].renders.length, 1);
  });
});
