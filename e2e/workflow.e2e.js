// Signing PDFs through the program's window as a person does: the one identity of a browser
// database settled at once, documents opened in the real open dialog, stamps placed with the real
// pointer, the signed file written through the real save dialog, and every file the program saves
// checked by pdfsig, openssl and qpdf.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { readCertificate } from '../page/engine/index.js';
import { encryptedPdf, textPdf } from '../page/engine/testing/pdf-fixtures.js';
import { assertValidSignedPdf } from '../page/engine/testing/signed-pdf-checks.js';
import { certificateDer } from '../testdata/pki.js';
import {
  clickElement,
  clickOnPage,
  dragFilesFromOtherWindow,
  eventsArrived,
  expectLayout,
  openThroughDialog,
  pagesShown,
  panel,
  pdfsigDatabase,
  readyToOpen,
  recordingApplications,
  sleep,
  startEventServer,
  startWorkspace,
  typePathInDialog,
  windowAppearing,
} from './workflow-helpers.js';

const holder = readCertificate(certificateDer('signer')).name;

// Keeps every text the hint shows, so that short-lived states can be checked afterwards.
const recordHints = `
  window.hints = [];
  new MutationObserver(() => window.hints.push(document.getElementById('hint').textContent))
    .observe(document.getElementById('hint'), { childList: true, characterData: true, subtree: true });`;

describe('signing a PDF in the program', () => {
  let workspace;
  let documents;
  let tsa;
  let app;
  let recorder;
  let nssFolder;
  let events;

  before(async () => {
    workspace = await startWorkspace({
      name: 'workflow',
      files: async () => {
        const truncated = await textPdf(2);
        return {
          'contrato.pdf': await textPdf(3),
          'cortado.pdf': truncated.subarray(0, Math.floor(truncated.length / 2)),
          'cifrado.pdf': await encryptedPdf(),
          'notas.txt': 'not a PDF',
        };
      },
      beforeLaunch: async ({ fixture, home }) => {
        recorder = recordingApplications(home);
        events = await startEventServer();
        // No file manager answers on a bus that leads nowhere, so revealing opens the folder.
        return {
          DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(fixture, 'no-bus')}`,
          VELLUMARK_AUTOMATION_EVENTS_URL: events.url,
          VELLUMARK_NO_STATS: undefined,
        };
      },
      width: 1800,
      height: 900,
    });
    ({ documents, tsa, app } = workspace);
    nssFolder = await pdfsigDatabase(workspace);
  });

  after(async () => {
    await workspace?.close();
    await events?.close();
  });

  async function signAndSave(expectedFile) {
    const before = app.visibleWindows();
    await app.session.executeScript(recordHints);
    await expectLayout(app);
    await clickElement(app, '#sign');
    await windowAppearing(app, before);
    app.xdotool('key', 'Return');
    await app.session.waitFor(`!document.getElementById('signed').hidden`, { timeout: 30000 });
    const path = join(documents, expectedFile);
    assert.ok(existsSync(path), `${path} was not written: ${readdirSync(documents)}`);
    return new Uint8Array(readFileSync(path));
  }

  it('settles the only identity, opens, places a stamp with the pointer and saves a valid signed file', async () => {
    await readyToOpen(app);
    let shown = await panel(app);
    assert.deepEqual(shown.steps, ['done', 'current', 'waiting', 'waiting']);
    assert.equal(shown.title, 'Vellumark');

    await openThroughDialog(app, join(documents, 'contrato.pdf'));
    await pagesShown(app, 3);
    shown = await panel(app);
    assert.equal(shown.title, 'contrato.pdf — Vellumark');
    assert.equal(shown.hint, 'Coloca la firma en al menos una página.');
    assert.equal(shown.signDisabled, true);

    await clickOnPage(app, 0);
    await app.session.waitFor(`!document.getElementById('sign').disabled`);
    shown = await panel(app);
    assert.equal(shown.hint, 'Todo listo. Una sola firma protege todo el documento.');
    assert.deepEqual(shown.steps, ['done', 'done', 'done', 'current']);

    const signed = await signAndSave('contrato-firmado.pdf');
    const hints = await app.session.executeScript('return window.hints;');
    assert.ok(hints.includes('Firmando…'), hints.join(' | '));
    assert.ok(hints.includes('Elige dónde guardar el PDF firmado.'), hints.join(' | '));
    await assertValidSignedPdf(signed, { signatures: 1, timestamped: true, nssFolder });
    assert.equal(tsa.hits, 1);

    shown = await panel(app);
    assert.equal(shown.signed, `Firmado por ${holder} y guardado como «<b>contrato-firmado.pdf</b>».`);
    assert.equal(shown.title, 'contrato-firmado.pdf — Vellumark');
    assert.equal(shown.hint, null);
    assert.equal(shown.certificate, true);
    assert.deepEqual(shown.steps, ['done', 'done', 'done', 'done']);
    // The signed result is shown read-only: its pages, no stamp boxes.
    await pagesShown(app, 3);
    assert.equal(shown.stamps, 0);

    // Each button's command runs on a worker thread of its own, so the second click waits for the
    // first application to start; otherwise the two may start in either order.
    await clickElement(app, '#open-signed');
    await recorder.lines(1);
    await clickElement(app, '#reveal-signed');
    assert.deepEqual(await recorder.lines(2), [join(documents, 'contrato-firmado.pdf'), documents]);
  });

  it('signs the signed file again with stamps on two pages, keeping every signature valid', async () => {
    const first = readFileSync(join(documents, 'contrato-firmado.pdf'));
    app.xdotool('windowfocus', '--sync', app.mainWindow());
    await expectLayout(app);
    const before = app.visibleWindows();
    app.xdotool('key', 'ctrl+o'); // the menu's accelerator
    await windowAppearing(app, before);
    await typePathInDialog(app, join(documents, 'contrato-firmado.pdf'));
    await app.session.waitFor(`document.getElementById('signed').hidden`);
    await pagesShown(app, 3);
    let shown = await panel(app);
    assert.equal(shown.signed, null);
    assert.equal(shown.hint, 'Coloca la firma en al menos una página.');
    assert.match(
      await app.session.executeScript(`return document.getElementById('placed').textContent;`),
      /^Este PDF ya está firmado/,
    );

    await clickOnPage(app, 0, 0.5, 0.7);
    await app.session.waitFor(`document.querySelectorAll('#pages .signature-box').length === 1`);
    await clickOnPage(app, 2, 0.5, 0.7);
    await app.session.waitFor(`document.querySelectorAll('#pages .signature-box').length === 2`);
    shown = await panel(app);
    assert.match(shown.hint, /^Este PDF ya está firmado, así que se firmará cada página por separado/);

    const again = await signAndSave('contrato-firmado-firmado.pdf');
    assert.deepEqual(again.subarray(0, first.length), new Uint8Array(first));
    await assertValidSignedPdf(again, { signatures: 3, ours: 3, timestamped: true, nssFolder });
  });

  it('returns to ready when the save dialog is cancelled, with no banner and nothing written', async () => {
    const files = readdirSync(documents).sort();
    await expectLayout(app);
    const before = app.visibleWindows();
    await app.session.executeScript(`document.getElementById('open-again').click();`);
    await windowAppearing(app, before);
    await typePathInDialog(app, join(documents, 'contrato.pdf'));
    await app.session.waitFor(`document.title === 'contrato.pdf — Vellumark'`);
    await pagesShown(app, 3);
    await clickOnPage(app, 1);
    await app.session.waitFor(`!document.getElementById('sign').disabled`);

    const saving = app.visibleWindows();
    await clickElement(app, '#sign');
    await windowAppearing(app, saving);
    app.xdotool('key', 'Escape');
    await app.session.waitFor(`!document.getElementById('sign').disabled`);
    const shown = await panel(app);
    assert.equal(shown.banner, null);
    assert.equal(shown.hint, 'Todo listo. Una sola firma protege todo el documento.');
    assert.equal(shown.signed, null);
    assert.deepEqual(readdirSync(documents).sort(), files);
  });

  it('tells why a PDF cannot be opened, for a truncated and an encrypted file', async () => {
    for (const name of ['cortado.pdf', 'cifrado.pdf']) {
      await openThroughDialog(app, join(documents, name), '#open-again');
      await app.session.waitFor(`!document.getElementById('banner').hidden`);
      const { banner } = await panel(app);
      assert.match(banner, /^No se ha podido abrir el PDF: \S/, name);
      assert.doesNotMatch(banner, /undefined|\[object/, banner);
    }
  });

  it('outlines the pane while a file is dragged over it, and refuses a dropped file that is not a PDF', async () => {
    const to = app.windowGeometry(app.mainWindow());
    const source = await dragFilesFromOtherWindow(
      app,
      [join(documents, 'notas.txt')],
      [to.X + to.WIDTH / 3, to.Y + to.HEIGHT / 2],
    );
    try {
      await sleep(200);
      assert.equal(
        await app.session.executeScript(`return document.getElementById('viewer').className;`),
        'viewer dropping',
      );
      app.xdotool('mouseup', '1');
      await app.session.waitFor(
        `document.querySelector('#banner .message')?.textContent === 'Solo se pueden abrir archivos PDF.'`,
      );
      assert.equal(await app.session.executeScript(`return document.getElementById('viewer').className;`), 'viewer');
    } finally {
      source.kill();
    }
  });

  it('offers to sign without a time stamp when the authority cannot be reached', async () => {
    await openThroughDialog(app, join(documents, 'contrato.pdf'), '#open-again');
    await app.session.waitFor(`document.getElementById('sign').disabled`);
    await pagesShown(app, 3);
    await clickOnPage(app, 0);
    await app.session.waitFor(`!document.getElementById('sign').disabled`);
    await tsa.close();
    tsa = null;
    rmSync(join(documents, 'contrato-firmado.pdf'));

    await clickElement(app, '#sign');
    await app.session.waitFor(`!document.getElementById('banner').hidden`, { timeout: 30000 });
    let shown = await panel(app);
    assert.match(shown.banner, /^No se ha podido añadir el sello de tiempo, que demuestra cuándo firmaste .*: \S/);
    assert.deepEqual(shown.bannerActions, ['Firmar sin sello de tiempo']);
    assert.equal(shown.signDisabled, false);

    const before = app.visibleWindows();
    await clickElement(app, '#banner button');
    await windowAppearing(app, before);
    app.xdotool('key', 'Return');
    await app.session.waitFor(`!document.getElementById('signed').hidden`, { timeout: 30000 });
    shown = await panel(app);
    assert.equal(shown.banner, null);
    const signed = new Uint8Array(readFileSync(join(documents, 'contrato-firmado.pdf')));
    await assertValidSignedPdf(signed, { signatures: 1, timestamped: false, nssFolder });
    // A cancelled save sends nothing.
    await eventsArrived(events, ['launch', 'signed', 'signed', 'timestamp-failed', 'signed']);
  });
});
