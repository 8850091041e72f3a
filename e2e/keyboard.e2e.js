// Signing from the keyboard alone, as a person without a pointer does: the document opened with
// Ctrl+O and the open dialog, a page reached with Tab, a stamp placed, moved, resized and turned
// with keys, copied to every page and removed from one, signed and saved through the save
// dialog; the saved file valid in pdfsig and openssl, with its stamp where the keys put it.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PDFDocument, PDFName } from 'pdf-lib';
import '../page/ui/testing/build-settings.js';
import { textTables } from '../page/ui/texts.js';
import { assertValidSignedPdf } from '../page/engine/testing/signed-pdf-checks.js';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import {
  expectLayout,
  pagesShown,
  pdfsigDatabase,
  sleep,
  startWorkspace,
  typePathInDialog,
  windowAppearing,
} from './workflow-helpers.js';

const texts = textTables.es;

describe('signing with the keyboard alone', () => {
  let workspace;
  let documents;
  let nssFolder;
  let app;

  before(async () => {
    workspace = await startWorkspace({
      name: 'keyboard',
      files: async () => ({ 'contrato.pdf': await textPdf(3) }),
      width: 1600,
      height: 900,
    });
    ({ documents, app } = workspace);
    nssFolder = await pdfsigDatabase(workspace);
    await app.session.waitFor(`document.getElementById('hint').textContent === ${JSON.stringify(texts.openPdfHint)}`);
    app.xdotool('windowfocus', '--sync', app.mainWindow());
  });

  after(async () => {
    await workspace?.close();
  });

  // What has the focus, as the page sees it; the test only reads it.
  const focused = () =>
    app.session.executeScript(`
      const element = document.activeElement;
      return { id: element.id, classes: [...element.classList], label: element.getAttribute('aria-label') };`);

  async function press(keys, { times = 1, pause = 150 } = {}) {
    for (let count = 0; count < times; count++) {
      app.xdotool('key', keys);
      await sleep(pause);
    }
  }

  /** Presses `keys` until the focus is on what `reached` accepts. */
  async function tabTo(keys, reached, what) {
    for (let count = 0; count < 30; count++) {
      if (reached(await focused())) return;
      await press(keys);
    }
    assert.fail(`${keys} never reached ${what}; the focus is on ${JSON.stringify(await focused())}`);
  }

  const stampLabel = () =>
    app.session.executeScript(
      `return document.querySelector('#pages .signature-box')?.getAttribute('aria-label') ?? null;`,
    );

  it('opens, places, moves, resizes, turns, signs and saves, and the stamp is where the keys put it', async () => {
    const before = app.visibleWindows();
    await press('ctrl+o');
    await windowAppearing(app, before);
    await typePathInDialog(app, join(documents, 'contrato.pdf'));
    await pagesShown(app, 3);
    app.xdotool('windowfocus', '--sync', app.mainWindow());

    await tabTo('Tab', (element) => element.label === texts.pageOf(1, 3), 'the first page');
    await press('Return');
    await app.session.waitFor(`document.querySelectorAll('#pages .signature-box').length === 1`);
    // The new stamp has the focus: 220 × 66 points at the centre of the 595.28 × 841.89 page.
    let shown = await focused();
    assert.ok(shown.classes.includes('signature-box'), JSON.stringify(shown));
    assert.equal(shown.label, texts.stampBox(1, { width: 220, height: 66, left: 188, bottom: 388 }));

    // Three small steps right (5 points each) and one large step up (50 points).
    await press('Right', { times: 3 });
    await press('shift+Up');
    assert.equal(await stampLabel(), texts.stampBox(1, { width: 220, height: 66, left: 203, bottom: 438 }));
    // Two steps larger (10 points of width each, the height in proportion), the top left staying.
    await press('plus', { times: 2 });
    assert.equal(await stampLabel(), texts.stampBox(1, { width: 240, height: 72, left: 203, bottom: 432 }));
    // Ctrl and an arrow pull the resize handle: 10 points wider.
    await press('ctrl+Right');
    assert.equal(await stampLabel(), texts.stampBox(1, { width: 250, height: 72, left: 203, bottom: 432 }));
    await press('r');
    assert.equal(await stampLabel(), texts.stampBox(1, { width: 72, height: 250, left: 292, bottom: 343 }));
    shown = await focused();
    assert.ok(shown.classes.includes('signature-box'), 'the stamp keeps the focus through its changes');
    // The zoom shortcut still zooms while a stamp has the focus, and the stamp keeps it.
    await expectLayout(app);
    await press('ctrl+plus');
    await pagesShown(app, 3);
    assert.notEqual(await app.session.executeScript(`return document.getElementById('zoom').value;`), 'fit');
    assert.equal((await focused()).label, texts.stampBox(1, { width: 72, height: 250, left: 292, bottom: 343 }));

    await press('Escape');
    assert.equal((await focused()).label, texts.pageOf(1, 3));
    await app.session.waitFor(`!document.getElementById('sign').disabled`);

    // Enter on a page with a stamp goes to it; A copies it to every page, Delete removes one.
    await press('Return');
    assert.equal((await focused()).label, await stampLabel());
    await press('a');
    await app.session.waitFor(`document.querySelectorAll('#pages .signature-box').length === 3`);
    await tabTo('Tab', (element) => element.label?.startsWith(texts.signatureOnPage(2)), 'the stamp on page 2');
    assert.equal((await focused()).label, texts.stampBox(2, { width: 72, height: 250, left: 292, bottom: 343 }));
    await press('Delete');
    await app.session.waitFor(`document.querySelectorAll('#pages .signature-box').length === 2`);
    assert.equal((await focused()).label, texts.pageOf(2, 3));

    await tabTo('shift+Tab', (element) => element.id === 'sign', 'the sign button');
    const saving = app.visibleWindows();
    await press('Return');
    await windowAppearing(app, saving);
    await press('Return');
    await app.session.waitFor(`!document.getElementById('signed').hidden`, { timeout: 30000 });
    // The sign button is gone; the keyboard is on the signed result's first action.
    assert.equal((await focused()).id, 'open-signed');

    const path = join(documents, 'contrato-firmado.pdf');
    assert.ok(existsSync(path), `${path} was not written: ${readdirSync(documents)}`);
    const signed = new Uint8Array(readFileSync(path));
    await assertValidSignedPdf(signed, { signatures: 1, timestamped: true, nssFolder });

    // Placed at the centre, moved 15 right and 50 up, grown to 240 × 72 and stretched to 250 × 72
    // about its top left, turned about its centre.
    const document = await PDFDocument.load(signed);
    const widget = document
      .getPage(0)
      .node.Annots()
      .asArray()
      .map((ref) => document.context.lookup(ref))
      .find((annotation) => annotation.get(PDFName.of('Subtype'))?.toString() === '/Widget');
    const rect = widget
      .get(PDFName.of('Rect'))
      .asArray()
      .map((value) => value.asNumber());
    const expected = [291.64, 342.95, 363.64, 592.95];
    rect.forEach((value, index) => assert.ok(Math.abs(value - expected[index]) <= 0.02, `${rect} against ${expected}`));
  });
});
