// The PDF renderer's worker dying in the middle of opening a document, in the real program. The
// test wraps the page's Worker constructor to reach the worker the viewer starts, and terminates
// it: a worker that ends without a word, the hardest death for the page to notice. The file was
// being shown as read while it was prepared: the document must come up from its prepared copy
// in a fresh worker, and the next document must open, in a fresh worker again, and take a stamp.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import { imagePagesPdf } from '../page/engine/testing/pdf-pages.js';
import {
  clickOnPage,
  expectLayout,
  openThroughDialog,
  pagesShown,
  panel,
  readyToOpen,
  startWorkspace,
} from './workflow-helpers.js';

// Keeps every renderer worker the viewer starts; the first one is terminated as soon as it has
// said anything, which is before the document has loaded.
const terminateFirstRenderer = `
  window.rendererWorkers = [];
  const StartWorker = window.Worker;
  window.Worker = function (address, options) {
    const worker = new StartWorker(address, options);
    if (String(address).includes('pdf.worker')) {
      window.rendererWorkers.push(worker);
      if (window.rendererWorkers.length === 1) {
        worker.addEventListener('message', () => worker.terminate(), { once: true });
      }
    }
    return worker;
  };`;

describe('the PDF renderer dying while a document opens', () => {
  let workspace;
  let documents;
  let app;

  before(async () => {
    workspace = await startWorkspace({
      name: 'renderer',
      files: async () => ({ 'escaneado.pdf': await imagePagesPdf(12), 'contrato.pdf': await textPdf(2) }),
      timestamps: false,
    });
    ({ documents, app } = workspace);
    await readyToOpen(app);
  });

  after(async () => {
    await workspace?.close();
  });

  it('shows the document from its prepared copy in a new worker, and opens the next one in another', async () => {
    await app.session.executeScript(terminateFirstRenderer);
    await openThroughDialog(app, join(documents, 'escaneado.pdf'));
    // The dead worker is noticed after 15 seconds of silence.
    await pagesShown(app, 1);
    let shown = await panel(app);
    assert.equal(shown.banner, null);
    assert.equal(shown.title, 'escaneado.pdf — Vellumark');
    assert.equal(await app.session.executeScript('return window.rendererWorkers.length;'), 2);
    assert.equal(await app.session.executeScript(`return document.getElementById('open-step').disabled;`), false);

    await openThroughDialog(app, join(documents, 'contrato.pdf'), '#open-step');
    await pagesShown(app, 2);
    shown = await panel(app);
    assert.equal(shown.banner, null);
    assert.equal(shown.title, 'contrato.pdf — Vellumark');
    assert.equal(await app.session.executeScript('return window.rendererWorkers.length;'), 3);

    await expectLayout(app);
    await clickOnPage(app, 1);
    await app.session.waitFor(`!document.getElementById('sign').disabled`);
    shown = await panel(app);
    assert.equal(shown.stamps, 1);
    assert.deepEqual(shown.steps, ['done', 'done', 'done', 'current']);
  });
});
