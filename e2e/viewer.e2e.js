// The document pane in the program, used with the real pointer: stamps placed, drawn, moved,
// resized, turned, copied and removed on pages of several sizes, a turned page and a cropped one;
// zoom around the pointer, re-fitting after a window resize; and the signed file, rendered by
// pdftoppm, showing each stamp exactly as the pane showed it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PDFDocument, PDFName } from 'pdf-lib';
import { mixedPagesPdf, textPagesPdf } from '../page/engine/testing/pdf-pages.js';
import { compareRegions, decodePng, decodePpm } from './viewer-images.js';
import {
  clickElement,
  openThroughDialog,
  pagesShown,
  sleep,
  startWorkspace,
  windowAppearing,
} from './workflow-helpers.js';

const POINTS_TO_PIXELS = 96 / 72;
// The pages of the mixed document: user-space boxes and rotations.
const PAGES = [
  { box: [0, 0, 595, 842], rotation: 0 },
  { box: [0, 0, 595, 842], rotation: 90 },
  { box: [50, 100, 450, 700], rotation: 0 },
  { box: [0, 0, 420, 297], rotation: 0 },
];

// The web view's DMA-BUF renderer under a virtual display paints only every few seconds, and the
// page's animation frames wait for it; a desktop paints at once.
const DISPLAY_ENV = { WEBKIT_DISABLE_DMABUF_RENDERER: '1' };

describe('the document pane in the program', () => {
  let workspace;
  let fixture;
  let documents;
  let app;

  before(async () => {
    workspace = await startWorkspace({
      name: 'viewer',
      folder: 'documents',
      files: async () => ({ 'mixed.pdf': await mixedPagesPdf(), 'single.pdf': await textPagesPdf(1) }),
      language: 'en_US.UTF-8',
      width: 1600,
      height: 1000,
      env: DISPLAY_ENV,
    });
    ({ fixture, documents, app } = workspace);
    await openThroughDialog(app, join(documents, 'mixed.pdf'));
    await pagesShown(app, 4);
    await app.session.executeScript(`window.zoomedCount = 0;
      document.getElementById('pages').addEventListener('zoomed', () => { window.zoomedCount += 1; });`);
  });

  after(async () => {
    await workspace?.close();
  });

  const script = (body, ...args) => app.session.executeScript(body, ...args);

  // Where the web view's viewport lies on the screen, found from where the page sees the pointer
  // once it has come to rest.
  let viewportOrigin = null;
  async function pointerTo(x, y) {
    if (!viewportOrigin) {
      await script(
        `addEventListener('mousemove', (event) => { window.pointerSeen = [event.clientX, event.clientY]; });`,
      );
      const window = app.mainWindow();
      const [X, Y] = app
        .xdotool('getwindowgeometry', '--shell', window)
        .split('\n')
        .filter((line) => /^[XY]=/.test(line))
        .map((line) => Number(line.split('=')[1]));
      app.xdotool('mousemove', String(X + 300), String(Y + 300));
      await sleep(50);
      app.xdotool('mousemove', String(X + 310), String(Y + 320));
      await sleep(300);
      const [seenX, seenY] = await script('return window.pointerSeen;');
      viewportOrigin = [X + 310 - seenX, Y + 320 - seenY];
    }
    app.xdotool('mousemove', String(Math.round(viewportOrigin[0] + x)), String(Math.round(viewportOrigin[1] + y)));
  }

  /** Scrolls page `index` so that its top is `offset` pixels below the pane's top. */
  async function showPage(index, offset = 40) {
    await script(
      `const viewer = document.getElementById('viewer');
       const sheet = document.querySelectorAll('#pages .page')[arguments[0]];
       viewer.scrollTop += sheet.getBoundingClientRect().top - viewer.getBoundingClientRect().top - arguments[1];`,
      index,
      offset,
    );
    await sleep(300);
  }

  const sheetBox = (index) =>
    script(
      `const box = document.querySelectorAll('#pages .page')[arguments[0]].getBoundingClientRect();
       return { left: box.left, top: box.top, width: box.width, height: box.height };`,
      index,
    );

  /** The stamp box of every page, relative to its sheet, with its button row's classes. */
  const stampBoxes = () =>
    script(`return [...document.querySelectorAll('#pages .page')].map((sheet) => {
      const box = sheet.querySelector('.signature-box');
      if (!box) return null;
      const outer = sheet.getBoundingClientRect();
      const inner = box.getBoundingClientRect();
      return {
        left: inner.left - outer.left, top: inner.top - outer.top, width: inner.width, height: inner.height,
        controls: box.querySelector('.stamp-controls').className,
        buttons: [...box.querySelectorAll('.stamp-controls button')].map((button) => button.className),
      };
    });`);

  async function pointerOnSheet(index, x, y) {
    const sheet = await sheetBox(index);
    await pointerTo(sheet.left + x, sheet.top + y);
  }

  async function clickOnSheet(index, x, y) {
    await pointerOnSheet(index, x, y);
    await sleep(50);
    app.xdotool('click', '1');
    await sleep(200);
  }

  /** Presses at (x, y) of the sheet, moves by (dx, dy) in steps, and releases. */
  async function dragOnSheet(index, x, y, dx, dy, steps = 8) {
    await pointerOnSheet(index, x, y);
    app.xdotool('mousedown', '1');
    for (let step = 1; step <= steps; step++) {
      await sleep(25);
      await pointerOnSheet(index, x + (dx * step) / steps, y + (dy * step) / steps);
    }
    await sleep(50);
    app.xdotool('mouseup', '1');
    await sleep(200);
  }

  async function clickButton(index, name) {
    const centre = await script(
      `const sheet = document.querySelectorAll('#pages .page')[arguments[0]];
       const button = sheet.querySelector('.signature-box .' + arguments[1]);
       const box = button.getBoundingClientRect();
       return [box.left + box.width / 2, box.top + box.height / 2];`,
      index,
      name,
    );
    await pointerTo(...centre);
    await sleep(50);
    app.xdotool('click', '1');
    await sleep(200);
  }

  const near = (actual, expected, tolerance, what) =>
    assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not within ${tolerance} of ${expected}`);

  function assertBox(actual, expected, what, tolerance = 1.5) {
    assert.ok(actual, `${what}: no stamp`);
    for (const key of ['left', 'top', 'width', 'height']) near(actual[key], expected[key], tolerance, `${what} ${key}`);
  }

  const scaleOf = async (index) => (await sheetBox(index)).width / (PAGES[index].box[2] - PAGES[index].box[0]);

  it('places a 220 × 66 stamp centred on a click, moves it to a corner click and flips its buttons', async () => {
    await showPage(0);
    const scale = await scaleOf(0);
    await clickOnSheet(0, 300, 400);
    let [box] = await stampBoxes();
    assertBox(
      box,
      { left: 300 - 110 * scale, top: 400 - 33 * scale, width: 220 * scale, height: 66 * scale },
      'placed',
    );
    assert.equal(box.controls, 'stamp-controls');
    assert.deepEqual(box.buttons, ['turn', 'all', 'remove']);

    await clickOnSheet(0, 5, 5);
    [box] = await stampBoxes();
    assertBox(box, { left: 0, top: 0, width: 220 * scale, height: 66 * scale }, 'moved to the corner');
    assert.equal(box.controls, 'stamp-controls below');
  });

  it('draws a stamp with a drag, and a short press on it changes nothing but draws it again', async () => {
    const scale = await scaleOf(0);
    await dragOnSheet(0, 150, 300, 260, 110);
    let [box] = await stampBoxes();
    assertBox(box, { left: 150, top: 300, width: 260, height: 110 }, 'drawn');

    await dragOnSheet(0, 150, 600, 20, 10);
    [box] = await stampBoxes();
    assertBox(
      box,
      { left: 160 - 40 * scale, top: 605 - 12 * scale, width: 80 * scale, height: 24 * scale },
      'at least 80 × 24',
    );

    await script(`window.stampRedrawn = false;
      new MutationObserver(() => { window.stampRedrawn = true; })
        .observe(document.querySelectorAll('#pages .page')[0], { childList: true });`);
    await dragOnSheet(0, box.left + box.width / 2, box.top + box.height / 2, 4, 3, 2);
    const [after] = await stampBoxes();
    assertBox(after, box, 'after a short press', 0.01);
    assert.equal(await script('return window.stampRedrawn;'), true);
  });

  it('moves, resizes, turns, copies to every page and removes a stamp', async () => {
    const scale = await scaleOf(0);
    await dragOnSheet(0, 150, 300, 330, 99);
    let [box] = await stampBoxes();
    await dragOnSheet(0, box.left + 40, box.top + 20, 60, 40);
    let [moved] = await stampBoxes();
    assertBox(moved, { ...box, left: box.left + 60, top: box.top + 40 }, 'moved');

    await dragOnSheet(0, moved.left + moved.width + 4, moved.top + moved.height + 4, 50, 30);
    const [resized] = await stampBoxes();
    // The pointer gives the new corner: it was pressed 4 pixels past the old one.
    assertBox(resized, { ...moved, width: moved.width + 54, height: moved.height + 34 }, 'resized', 2);
    await dragOnSheet(0, resized.left + resized.width + 4, resized.top + resized.height + 4, -600, -600);
    const [smallest] = await stampBoxes();
    assertBox(smallest, { left: resized.left, top: resized.top, width: 80 * scale, height: 24 * scale }, 'smallest');

    await dragOnSheet(0, 150, 300, 330, 99);
    [box] = await stampBoxes();
    await clickButton(0, 'turn');
    const [turned] = await stampBoxes();
    assertBox(
      turned,
      {
        left: box.left + (box.width - box.height) / 2,
        top: box.top + (box.height - box.width) / 2,
        width: box.height,
        height: box.width,
      },
      'turned',
    );
    await clickButton(0, 'turn');
    const [back] = await stampBoxes();
    assertBox(back, box, 'turned back');

    await clickButton(0, 'all');
    const copies = await stampBoxes();
    assert.ok(copies.every(Boolean), JSON.stringify(copies));
    // The small landscape page is shorter than the stamp's offset: the copy stays on it.
    const small = await sheetBox(3);
    assert.ok(copies[3].left >= -0.5 && copies[3].top >= -0.5, JSON.stringify(copies[3]));
    assert.ok(copies[3].left + copies[3].width <= small.width + 0.5, JSON.stringify(copies[3]));
    assert.ok(copies[3].top + copies[3].height <= small.height + 0.5, JSON.stringify(copies[3]));

    await showPage(3);
    await clickButton(3, 'remove');
    const left = await stampBoxes();
    assert.deepEqual(left.map(Boolean), [true, true, true, false]);
  });

  it('keeps the document spot under the pointer while zooming in and out with the wheel', async () => {
    await showPage(0, -300);
    const start = await sheetBox(0);
    const pointer = { x: start.left + start.width * 0.6, y: start.top + 700 };
    const spot = async () => {
      const sheet = await sheetBox(0);
      return { x: (pointer.x - sheet.left) / sheet.width, y: (pointer.y - sheet.top) / sheet.height, sheet };
    };
    await pointerTo(pointer.x, pointer.y);
    for (const [button, direction] of [
      ['4', 'in'],
      ['5', 'out'],
    ]) {
      const before = await spot();
      await script('window.zoomedCount = 0;');
      app.xdotool('keydown', 'ctrl');
      app.xdotool('click', button);
      app.xdotool('keyup', 'ctrl');
      await app.session.waitFor('window.zoomedCount === 1');
      const after = await spot();
      near(after.y * after.sheet.height, before.y * after.sheet.height, 1.5, `y after zooming ${direction}`);
      if (direction === 'in') {
        // Zoomed out, a page narrower than the pane is centred: only the height can be kept there.
        near(after.x * after.sheet.width, before.x * after.sheet.width, 1.5, 'x after zooming in');
        assert.ok(after.sheet.width > before.sheet.width * 1.02, 'the pages grew');
      } else {
        assert.ok(after.sheet.width < before.sheet.width * 0.98, 'the pages shrank');
      }
    }
  });

  it('fits again after a window resize, once for a burst of width changes and never for a height change', async () => {
    app.xdotool('keydown', 'ctrl');
    app.xdotool('key', '0');
    app.xdotool('keyup', 'ctrl');
    await app.session.waitFor(`document.getElementById('zoom').value === 'fit'`);
    await sleep(500);
    const fitted = async () => {
      const [pane, page] = await script(`return [document.getElementById('pages').clientWidth,
        document.querySelector('#pages .page').getBoundingClientRect().width];`);
      near(page, Math.min(pane, 595 * 1.25 * POINTS_TO_PIXELS), 0.5, 'fitted page width');
      return page;
    };

    await script('window.zoomedCount = 0;');
    const before = await fitted();
    app.xdotool('windowsize', app.mainWindow(), '950', '800');
    await app.session.waitFor('window.zoomedCount >= 1');
    await sleep(600);
    assert.ok((await fitted()) < before - 20, 'the pages follow the narrower window');

    // Width changes closer together than the re-fit delay, and then a height change, from the page
    // itself: the window manager may spread a window's own resize over a longer time.
    await script('window.zoomedCount = 0;');
    await script(`const viewer = document.getElementById('viewer');
      [700, 650, 600].forEach((width, at) => setTimeout(() => { viewer.style.width = width + 'px'; }, at * 30));`);
    await sleep(800);
    assert.equal(await script('return window.zoomedCount;'), 1);
    await fitted();
    await script(`document.getElementById('viewer').style.height = '500px';`);
    await sleep(500);
    assert.equal(await script('return window.zoomedCount;'), 1);
    await script(
      `const viewer = document.getElementById('viewer'); viewer.style.width = ''; viewer.style.height = '';`,
    );
    await app.session.waitFor('window.zoomedCount === 2');
    await sleep(300);
  });

  it('signs each stamp where and as the pane showed it, on a plain, a turned and a cropped page', async () => {
    await script(
      `const zoom = document.getElementById('zoom'); zoom.value = '1'; zoom.dispatchEvent(new Event('change'));`,
    );
    await sleep(800);
    await showPage(1);
    await clickOnSheet(1, 250, 200);
    await showPage(2);
    await clickOnSheet(2, 200, 300);
    await clickButton(2, 'turn');

    // The pane's picture of each stamp, taken with the pointer away from it.
    const shown = [];
    for (const index of [0, 1, 2]) {
      await showPage(index, 60);
      await pointerTo(2, 2);
      await sleep(300);
      const [sheet, boxes] = [await sheetBox(index), await stampBoxes()];
      shown.push({ index, sheet, box: boxes[index], screen: decodePng(await app.session.screenshot()) });
    }

    const before = app.visibleWindows();
    await clickElement(app, '#sign');
    await windowAppearing(app, before);
    app.xdotool('key', 'Return');
    await app.session.waitFor(`!document.getElementById('signed').hidden`, { timeout: 60000 });
    const signedPath = join(documents, 'mixed-signed.pdf');
    assert.ok(existsSync(signedPath));
    const signed = readFileSync(signedPath);

    const render = (path, page) => {
      const out = join(fixture, `page-${page}`);
      execFileSync('pdftoppm', [
        '-r',
        '96',
        '-cropbox',
        '-f',
        String(page + 1),
        '-l',
        String(page + 1),
        '-singlefile',
        path,
        out,
      ]);
      return decodePpm(readFileSync(`${out}.ppm`));
    };
    const unsignedPath = join(documents, 'mixed.pdf');
    for (const { index, sheet, box, screen } of shown) {
      const rendered = render(signedPath, index);
      const plain = render(unsignedPath, index);
      // Inside the box, leaving out the resize handle over its lower right corner.
      const inset = 2;
      const width = Math.floor(box.width) - 2 * inset;
      const height = Math.floor(box.height) - 2 * inset;
      const skip = (x, y) => x > width - 12 && y > height - 12;
      const onScreen = [Math.round(sheet.left + box.left) + inset, Math.round(sheet.top + box.top) + inset];
      const onPage = [Math.round(box.left) + inset, Math.round(box.top) + inset];
      const same = compareRegions(screen, onScreen, rendered, onPage, width, height, { skip });
      assert.ok(same.differentShare < 0.02, `page ${index + 1}: ${JSON.stringify(same)}`);
      // The same comparison tells a page without the stamp apart.
      const without = compareRegions(screen, onScreen, plain, onPage, width, height, { skip });
      assert.ok(without.differentShare > 0.05, `page ${index + 1} without the stamp: ${JSON.stringify(without)}`);
    }

    // The rectangles the signed file carries are the boxes the pane showed, read back through each
    // page's geometry: the first stamp is the signature's widget, the others are drawn on their
    // pages at their lower left corner.
    const document = await PDFDocument.load(signed);
    const k = POINTS_TO_PIXELS;
    const expected = ({ box }, index) => {
      const [bx1, , , by2] = PAGES[index].box;
      if (PAGES[index].rotation === 90) {
        return [box.top / k, box.left / k, (box.top + box.height) / k, (box.left + box.width) / k];
      }
      return [
        bx1 + box.left / k,
        by2 - (box.top + box.height) / k,
        bx1 + (box.left + box.width) / k,
        by2 - box.top / k,
      ];
    };
    const numbers = (array) => array.asArray().map((value) => value.asNumber());
    const widget = document
      .getPage(0)
      .node.Annots()
      .asArray()
      .map((ref) => document.context.lookup(ref))
      .find((annotation) => annotation.get(PDFName.of('Subtype'))?.toString() === '/Widget');
    const rects = [numbers(widget.get(PDFName.of('Rect')))];
    for (const index of [1, 2]) {
      const { node } = document.getPage(index);
      const streams = node
        .Contents()
        .asArray()
        .map((ref) => document.context.lookup(ref));
      const drawn = streams
        .map((stream) => {
          const flate = stream.dict.get(PDFName.of('Filter'))?.toString() === '/FlateDecode';
          return Buffer.from(flate ? inflateSync(stream.getContents()) : stream.getContents()).toString('latin1');
        })
        .map((content) => content.match(/1 0 0 1 (\S+) (\S+) cm\s*\/(\S+) Do/))
        .find(Boolean);
      assert.ok(drawn, `page ${index + 1} draws no stamp`);
      const xObject = document.context.lookup(node.Resources().lookup(PDFName.of('XObject')).get(PDFName.of(drawn[3])));
      const [, , width, height] = numbers(xObject.dict.get(PDFName.of('BBox')));
      const [x, y] = [Number(drawn[1]), Number(drawn[2])];
      rects.push([x, y, x + width, y + height]);
    }
    rects.forEach((rect, index) =>
      rect.forEach((value, at) => near(value, expected(shown[index], index)[at], 0.02, `page ${index + 1} rect ${at}`)),
    );
  });

  it('shows the signed file read-only: no stamps, and clicks place none', async () => {
    await pagesShown(app, 4);
    await sleep(500);
    assert.equal(await script(`return document.querySelectorAll('#pages .page.placeable').length;`), 0);
    await showPage(0);
    await clickOnSheet(0, 300, 300);
    assert.deepEqual((await stampBoxes()).map(Boolean), [false, false, false, false]);
  });

  it('keeps the zoom and starts without stamps when another document opens', async () => {
    const zoom = await script(`return document.getElementById('zoom').value;`);
    await openThroughDialog(app, join(documents, 'single.pdf'), '#open-again');
    await app.session.waitFor(`document.querySelectorAll('#pages .page').length === 1`);
    await sleep(500);
    assert.equal(await script(`return document.getElementById('zoom').value;`), zoom);
    near((await sheetBox(0)).width, 595 * Number(zoom) * POINTS_TO_PIXELS, 0.5, 'page width at the kept zoom');
    assert.deepEqual((await stampBoxes()).map(Boolean), [false]);
    await showPage(0);
    await clickOnSheet(0, 300, 300);
    const [box] = await stampBoxes();
    assert.deepEqual(box.buttons, ['turn', 'remove']);
  });
});
