import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import './testing/build-settings.js';
import { fakePage } from './testing/fake-dom.js';
import { fakeWindow } from './testing/fake-window.js';
import { createViewer } from './viewer.js';

const tick = () => new Promise((done) => setImmediate(done));

/** A loader whose openings a test ends by hand with `load(i, pageCount)` or `fail(i, error)`. */
function fakeLoader() {
  const openings = [];
  const loader = {
    openings,
    closings: 0,
    open(bytes) {
      let resolve;
      let reject;
      const promise = new Promise((yes, no) => {
        resolve = yes;
        reject = no;
      });
      const pages = [];
      openings.push({ bytes, pages, resolve, reject });
      return promise;
    },
    async close() {
      loader.closings += 1;
    },
    load(index, pageCount) {
      const opening = openings[index];
      for (let page = 0; page < pageCount; page++) opening.pages.push(fakePage({ width: 600, height: 800 }));
      opening.resolve({ numPages: pageCount, pages: opening.pages.map((page) => Promise.resolve(page)) });
    },
    fail: (index, error) => openings[index].reject(error),
  };
  return loader;
}

function setUp() {
  const { window, container } = fakeWindow();
  const loader = fakeLoader();
  const viewer = createViewer(container, { loader, window });
  let zoomed = 0;
  container.addEventListener('zoomed', () => (zoomed += 1));
  // Lets every render started, now or as the viewer goes on, finish.
  const finishRenders = async () => {
    for (let round = 0; round < 20; round++) {
      for (const opening of loader.openings) {
        for (const page of opening.pages) page.renders.forEach((render) => render.finish());
      }
      await tick();
    }
  };
  return { container, loader, viewer, finishRenders, zoomed: () => zoomed };
}

const sheetsShown = (container) => container.children.map((sheet) => `${sheet.className} ${sheet.style.width}`);

function clickOn(sheet, x, y) {
  sheet.box = { left: 0, top: 0, width: 800, height: 1066.67 };
  for (const type of ['pointerdown', 'pointerup']) {
    sheet.dispatchEvent({ type, clientX: x, clientY: y, pointerId: 1, button: 0 });
  }
}

describe('the viewer', () => {
  it('shows an editable document, announces the layout, and reports stamps placed on it', async () => {
    const { container, loader, viewer, finishRenders, zoomed } = setUp();
    const reports = [];
    const shown = viewer.showDocument(new Uint8Array([1, 2]), (stamps) => reports.push(stamps));
    await tick();
    assert.deepEqual([...loader.openings[0].bytes], [1, 2]);
    loader.load(0, 2);
    await finishRenders();
    await shown;
    assert.deepEqual(sheetsShown(container), ['page placeable 800px', 'page placeable 800px']);
    assert.equal(zoomed(), 1);
    clickOn(container.children[1], 400, 400);
    assert.equal(reports.length, 1);
    assert.equal(reports[0][0].pageIndex, 1);
  });

  it('shows a document again with the stamps it had, and reports them with the next one placed', async () => {
    const { container, loader, viewer, finishRenders } = setUp();
    const reports = [];
    const earlier = { pageIndex: 0, rect: [10, 10, 230, 66], vertical: false };
    const shown = viewer.showDocument(new Uint8Array([1]), (stamps) => reports.push(stamps), [earlier]);
    await tick();
    loader.load(0, 2);
    await finishRenders();
    await shown;
    clickOn(container.children[1], 400, 400);
    assert.deepEqual(
      reports.at(-1).map((stamp) => stamp.pageIndex),
      [0, 1],
    );
    assert.deepEqual(reports.at(-1)[0], earlier);
  });

  it('shows only the later of two openings, and the earlier one fails quietly', async () => {
    const { container, loader, viewer, finishRenders } = setUp();
    const first = viewer.showDocument(new Uint8Array([1]), () => {});
    await tick();
    const second = viewer.showDocument(new Uint8Array([2]), null);
    await tick();
    loader.fail(0, new Error('Loading aborted'));
    loader.load(1, 1);
    await finishRenders();
    await Promise.all([first, second]);
    assert.deepEqual(sheetsShown(container), ['page 800px']);
  });

  it('fails an opening whose renderer died, with an empty pane, and shows the next document', async () => {
    const { container, loader, viewer, finishRenders } = setUp();
    const failed = viewer.showDocument(new Uint8Array([1]), () => {});
    await tick();
    const closings = loader.closings;
    loader.fail(0, new Error('the PDF renderer failed: out of memory'));
    await assert.rejects(failed, /the PDF renderer failed: out of memory/);
    assert.equal(container.children.length, 0);
    assert.equal(loader.closings, closings + 1, 'the dead document is ended');

    const next = viewer.showDocument(new Uint8Array([2]), () => {});
    await tick();
    loader.load(1, 3);
    await finishRenders();
    await next;
    assert.equal(container.children.length, 3);
  });

  it('shows nothing and fails nothing when cleared while a document loads', async () => {
    const { container, loader, viewer, finishRenders, zoomed } = setUp();
    const shown = viewer.showDocument(new Uint8Array([1]), () => {});
    await tick();
    await viewer.clearDocument();
    loader.load(0, 2);
    await finishRenders();
    await shown;
    assert.equal(container.children.length, 0);
    assert.equal(zoomed(), 0);
  });

  it('keeps the zoom mode from before a document opened, and a read-only view takes no stamps', async () => {
    const { container, loader, viewer, finishRenders } = setUp();
    await viewer.setZoom(2, null);
    assert.equal(viewer.currentScale(), 2);
    const shown = viewer.showDocument(new Uint8Array([1]), null);
    await tick();
    loader.load(0, 1);
    await finishRenders();
    await shown;
    assert.deepEqual(sheetsShown(container), ['page 1600px']);
    assert.equal(viewer.nextZoomLevel(1), 3);
    viewer.setStampContent({ name: 'ANA', date: new Date(0) });
    clickOn(container.children[0], 400, 400);
    assert.equal(container.children[0].querySelectorAll('.signature-box').length, 0);
  });
});
