// An opening overtaken while the engine's worker prepares it, in the program's window: the person
// opens a second document and, before it is ready, a third that cannot be opened. The window keeps
// showing the first document, which must still be signable. The second document's preparation is
// held back in the page until the third has failed, so that the order does not depend on timing.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PDFDocument } from 'pdf-lib';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import { assertValidSignedPdf } from '../page/engine/testing/signed-pdf-checks.js';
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

// Watches what the page posts to the engine's worker: the request number of every preparation
// (`window.preparations`) and every document released (`window.releases`). While
// `window.holdPreparation` is set, the next preparation is kept back, unsent, as
// `window.sendHeldPreparation`.
const watchEngine = `
  window.preparations = [];
  window.releases = [];
  window.holdPreparation = false;
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, transfer) {
    if (message?.release !== undefined) window.releases.push(message.release);
    if (message?.operation === 'preparePdf') {
      window.preparations.push(message.request);
      if (window.holdPreparation) {
        window.holdPreparation = false;
        window.sendHeldPreparation = () => post.call(this, message, transfer);
        return;
      }
    }
    post.call(this, message, transfer);
  };`;

describe('an opening overtaken while it is prepared', () => {
  let workspace;
  let documents;
  let nssFolder;
  let app;

  before(async () => {
    workspace = await startWorkspace({
      name: 'overtaken-opening',
      files: async () => {
        const truncated = await textPdf(2);
        return {
          'uno.pdf': await textPdf(2),
          'dos.pdf': await textPdf(3),
          'cortado.pdf': truncated.subarray(0, Math.floor(truncated.length / 2)),
        };
      },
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

  it('leaves the document shown signable when the opening that overtook it fails', async () => {
    await app.session.executeScript(watchEngine);
    await openThroughDialog(app, join(documents, 'uno.pdf'));
    await pagesShown(app, 2);
    await clickOnPage(app, 0);
    await app.session.waitFor(`!document.getElementById('sign').disabled`);
    // The test identity's certificate names no revocation service: signing without long-term
    // validation keeps its notice out of the banner this test reads.
    await clickElement(app, '#long-term');

    await app.session.executeScript('window.holdPreparation = true;');
    await openThroughDialog(app, join(documents, 'dos.pdf'), '#open-again');
    await app.session.waitFor('window.sendHeldPreparation !== undefined', { timeout: 30000 });
    await openThroughDialog(app, join(documents, 'cortado.pdf'), '#open-again');
    await app.session.waitFor(`!document.getElementById('banner').hidden`, { timeout: 30000 });
    await app.session.executeScript('window.sendHeldPreparation();');
    // The page lets the overtaken preparation go as soon as it arrives.
    await app.session.waitFor('window.releases.includes(window.preparations[1])', { timeout: 30000 });

    let shown = await panel(app);
    assert.equal(shown.title, 'uno.pdf — Vellumark');
    assert.match(shown.banner, /^No se ha podido abrir el PDF: \S/);
    assert.equal(shown.stamps, 1);
    assert.equal(shown.signDisabled, false);

    const before = app.visibleWindows();
    await expectLayout(app);
    await clickElement(app, '#sign');
    // The save dialog comes once the document is signed; a signing that fails says why instead.
    const saving = `document.getElementById('hint').textContent === 'Elige dónde guardar el PDF firmado.'`;
    const refused = `document.querySelector('#banner .message')?.textContent.startsWith('No se ha podido firmar')`;
    await app.session.waitFor(`${saving} || ${refused}`, { timeout: 30000 });
    assert.equal((await panel(app)).banner, null);
    await windowAppearing(app, before);
    app.xdotool('key', 'Return');
    await app.session.waitFor(`!document.getElementById('signed').hidden`, { timeout: 30000 });
    shown = await panel(app);
    assert.equal(shown.banner, null);
    // The name the save dialog proposes comes from the file the host read last, whichever the
    // window shows; what was signed is the document shown, with its two pages.
    const saved = readdirSync(documents).filter((name) => name.endsWith('-firmado.pdf'));
    assert.equal(saved.length, 1);
    assert.equal(shown.title, `${saved[0]} — Vellumark`);
    const signed = new Uint8Array(readFileSync(join(documents, saved[0])));
    await assertValidSignedPdf(signed, { signatures: 1, timestamped: true, nssFolder });
    assert.equal((await PDFDocument.load(signed)).getPageCount(), 2);

    // The overtaken preparation went when it arrived, the signed document once it was saved.
    const { preparations, releases } = await app.session.executeScript(
      'return { preparations: window.preparations, releases: window.releases };',
    );
    assert.equal(preparations.length, 3);
    assert.deepEqual(releases, [preparations[1], preparations[0]]);
  });
});
