// The signing engine's worker ending in the middle of its work, in the program's window: the page
// tells why in its banner, the panel is usable again, and the next opening or signing runs in a
// new worker. The worker is ended for real, by terminating it from the page the moment the page
// hands it the work, which the page learns of only as a worker learns it has gone.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { pdfsigReport, qpdfCheck } from '../page/engine/testing/pdf-validators.js';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import {
  clickElement,
  clickOnPage,
  expectLayout,
  openThroughDialog,
  pagesShown,
  panel,
  pdfsigDatabase,
  readyToOpen,
  startWorkspace,
  windowAppearing,
} from './workflow-helpers.js';

const STOPPED = 'the signing engine stopped: its worker ended';

// Arms a one-time end of the engine's worker: right after the page posts it the first message
// that asks it to do `operation`, or (for 'answer') that answers its request to the host, the page
// terminates that worker. The number of workers ended so far is `window.workersEnded`.
const armEnd = (app, operation) =>
  app.session.executeScript(
    `window.workersEnded ??= 0;
     if (!window.postMessageOfWorkers) {
       window.postMessageOfWorkers = Worker.prototype.postMessage;
       Worker.prototype.postMessage = function (message, transfer) {
         window.postMessageOfWorkers.call(this, message, transfer);
         const asked = message?.call !== undefined ? 'answer' : message?.operation;
         if (window.endOn !== null && asked === window.endOn) {
           window.endOn = null;
           this.terminate();
           window.workersEnded += 1;
         }
       };
     }
     window.endOn = arguments[0];`,
    operation,
  );

describe('the engine worker ending while it works', () => {
  let workspace;
  let documents;
  let nssFolder;
  let app;

  before(async () => {
    workspace = await startWorkspace({
      name: 'engine-faults',
      files: async () => ({ 'contrato.pdf': await textPdf(3) }),
      width: 1800,
      height: 900,
    });
    ({ documents, app } = workspace);
    nssFolder = await pdfsigDatabase(workspace);
    await readyToOpen(app);
  });

  after(async () => {
    await workspace?.close();
  });

  it('tells why a document did not open when the worker ended while opening it, and opens it next time', async () => {
    await armEnd(app, 'preparePdf');
    await openThroughDialog(app, join(documents, 'contrato.pdf'));
    await app.session.waitFor(`!document.getElementById('banner').hidden`, { timeout: 30000 });
    let shown = await panel(app);
    assert.equal(await app.session.executeScript('return window.workersEnded;'), 1);
    assert.equal(shown.banner, `No se ha podido abrir el PDF: ${STOPPED}`);
    assert.equal(shown.emptyShown, true);
    assert.equal(shown.title, 'Vellumark');

    await openThroughDialog(app, join(documents, 'contrato.pdf'));
    await pagesShown(app, 3);
    shown = await panel(app);
    assert.equal(shown.banner, null);
    assert.equal(shown.title, 'contrato.pdf — Vellumark');
    assert.equal(shown.hint, 'Coloca la firma en al menos una página.');
  });

  it('tells why a signing failed when the worker ended while signing, and signs the same document next time', async () => {
    await clickOnPage(app, 0);
    await app.session.waitFor(`!document.getElementById('sign').disabled`);
    // The test identity's certificate names no revocation service: signing without long-term
    // validation keeps its notice out of the banner this test reads.
    await clickElement(app, '#long-term');
    // The page answers the worker's request for the key's signature: the worker is mid-signing.
    await armEnd(app, 'answer');
    await clickElement(app, '#sign');
    await app.session.waitFor(`!document.getElementById('banner').hidden`, { timeout: 30000 });
    let shown = await panel(app);
    assert.equal(await app.session.executeScript('return window.workersEnded;'), 2);
    assert.equal(shown.banner, `No se ha podido firmar: ${STOPPED}`);
    assert.equal(shown.signDisabled, false);
    assert.equal(shown.hint, 'Todo listo. Una sola firma protege todo el documento.');
    assert.equal(shown.stamps, 1);
    assert.equal(existsSync(join(documents, 'contrato-firmado.pdf')), false);

    const before = app.visibleWindows();
    await expectLayout(app);
    await clickElement(app, '#sign');
    await windowAppearing(app, before);
    app.xdotool('key', 'Return');
    await app.session.waitFor(`!document.getElementById('signed').hidden`, { timeout: 30000 });
    shown = await panel(app);
    assert.equal(shown.banner, null);
    const signed = new Uint8Array(readFileSync(join(documents, 'contrato-firmado.pdf')));
    const [signature, ...others] = await pdfsigReport(signed, nssFolder);
    assert.deepEqual(others, []);
    assert.ok(signature.valid && signature.total, signature.report);
    await qpdfCheck(signed);
  });
});
