// The program's menu, shortcuts and zoom input with real keys and a real wheel, and the offer of a
// newer version announced by a local HTTPS server in place of the product website.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import {
  clickElement,
  launchProgram,
  makeIdentityHome,
  openThroughDialog,
  pagesShown,
  pointerTo,
  recordingApplications,
  sleep,
  writeFiles,
} from './workflow-helpers.js';

// A server certificate for 127.0.0.1 of its own; the program trusts it as the only root.
function serverCertificate(folder) {
  const key = join(folder, 'server.key');
  const certificate = join(folder, 'server.pem');
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'rsa:2048',
      '-nodes',
      '-keyout',
      key,
      '-out',
      certificate,
      '-days',
      '2',
      '-subj',
      '/CN=127.0.0.1',
      '-addext',
      'subjectAltName=IP:127.0.0.1',
    ],
    { stdio: 'ignore' },
  );
  return { key: readFileSync(key), cert: readFileSync(certificate), path: certificate };
}

describe('menu, shortcuts, zoom and the update offer in the program', () => {
  let fixture;
  let home;
  let app;
  let recorder;
  let website;
  const asked = [];

  before(async () => {
    fixture = mkdtempSync(join(tmpdir(), 'vellumark-zoom-'));
    home = makeIdentityHome(join(fixture, 'home'), ['signer']);
    writeFiles(home, { 'largo.pdf': await textPdf(4) });
    recorder = recordingApplications(home);
    const certificate = serverCertificate(fixture);
    website = createServer({ key: certificate.key, cert: certificate.cert }, (request, response) => {
      asked.push(request.url);
      response.setHeader('Content-Type', 'application/json');
      response.end('{"version":"99.1.0"}');
    });
    await new Promise((done) => website.listen(0, '127.0.0.1', done));
    app = await launchProgram({
      home,
      env: {
        VELLUMARK_AUTOMATION_UPDATE_URL: `https://127.0.0.1:${website.address().port}/version.json`,
        VELLUMARK_AUTOMATION_UPDATE_ROOT: certificate.path,
      },
    });
  });

  after(async () => {
    await app?.close();
    website?.closeAllConnections();
    await new Promise((done) => (website ? website.close(done) : done()));
    if (fixture) rmSync(fixture, { recursive: true, force: true });
  });

  const zoomValue = () => app.session.executeScript(`return document.getElementById('zoom').value;`);
  const pageWidth = () =>
    app.session.executeScript(`return document.querySelector('#pages .page')?.getBoundingClientRect().width ?? 0;`);
  // The pages are laid out again some time after the zoom changes.
  async function widthBecomes(expected) {
    for (let attempt = 0; attempt < 100 && Math.round(await pageWidth()) !== Math.round(expected); attempt++) {
      await sleep(100);
    }
    assert.equal(Math.round(await pageWidth()), Math.round(expected));
  }
  async function zoomBecomes(value) {
    for (let attempt = 0; attempt < 50 && (await zoomValue()) !== value; attempt++) await sleep(100);
    assert.equal(await zoomValue(), value);
  }

  it('offers the newer version with both versions, and Download opens the downloads page', async () => {
    await app.session.waitFor(`document.getElementById('update').open`);
    const version = await app.session.executeScript(`return document.getElementById('version').textContent;`);
    const running = version.replace('Versión ', '');
    assert.equal(
      await app.session.executeScript(`return document.getElementById('update-text').textContent;`),
      `Vellumark 99.1.0 ya está disponible en vellumark.app. Tienes la versión ${running}.`,
    );
    assert.deepEqual(asked, ['/version.json']);
    assert.equal(await app.session.executeScript(`return document.activeElement.id;`), 'update-download');
    await clickElement(app, '#update-download');
    assert.deepEqual(await recorder.lines(1), ['https://vellumark.app/#descargar']);
    assert.equal(await app.session.executeScript(`return document.getElementById('update').open;`), false);
  });

  it('zooms from the keyboard before a document is open, and the document opens at that zoom', async () => {
    app.xdotool('windowfocus', '--sync', app.mainWindow());
    await pointerTo(app, 300, 300);
    app.xdotool('key', 'ctrl+plus');
    await zoomBecomes('1.25');
    app.xdotool('key', 'ctrl+minus');
    await zoomBecomes('1');
    // The wheel does nothing without a document, and never zooms the web view itself.
    app.xdotool('keydown', 'ctrl');
    app.xdotool('click', '4');
    app.xdotool('keyup', 'ctrl');
    await sleep(300);
    assert.equal(await zoomValue(), '1');
    assert.equal(await app.session.executeScript(`return window.devicePixelRatio;`), 1);

    await openThroughDialog(app, join(home, 'largo.pdf'));
    await pagesShown(app, 4);
    await widthBecomes(595.28 * (96 / 72));
    app.xdotool('key', 'ctrl+0');
    await zoomBecomes('fit');
  });

  it('zooms with Ctrl and the wheel over the pages only', async () => {
    app.xdotool('windowfocus', '--sync', app.mainWindow());
    await app.session.waitFor(`document.querySelector('#pages .page')`);
    await pointerTo(app, 300, 300);
    // Two turns of the wheel more than a burst apart zoom twice.
    app.xdotool('keydown', 'ctrl');
    app.xdotool('click', '4');
    await sleep(400);
    app.xdotool('click', '4');
    app.xdotool('keyup', 'ctrl');
    await app.session.waitFor(`document.getElementById('zoom').value !== 'fit'`);
    const zoomed = await zoomValue();
    const scale = Number(zoomed);
    assert.ok(scale >= 1.5, zoomed);
    await widthBecomes(595.28 * (96 / 72) * scale);

    // Over the panel, Ctrl and the wheel change nothing.
    const panelPoint = await app.session.executeScript(
      `const box = document.querySelector('.panel').getBoundingClientRect(); return [box.left + 50, box.top + 200];`,
    );
    await pointerTo(app, ...panelPoint);
    app.xdotool('keydown', 'ctrl');
    app.xdotool('click', '5');
    app.xdotool('keyup', 'ctrl');
    await sleep(300);
    assert.equal(await zoomValue(), zoomed);
    assert.equal(await app.session.executeScript(`return window.devicePixelRatio;`), 1);
  });

  it('closes the document with the New shortcut and opens the dialog with Open', async () => {
    app.xdotool('windowfocus', '--sync', app.mainWindow());
    app.xdotool('key', 'ctrl+n');
    await app.session.waitFor(`document.title === 'Vellumark' && !document.getElementById('empty').hidden`);
    assert.equal(await app.session.executeScript(`return document.getElementById('zoom-bar').hidden;`), true);
    assert.equal(await app.session.executeScript(`return document.querySelectorAll('#pages .page').length;`), 0);
    // With no document, New does nothing.
    app.xdotool('key', 'ctrl+n');
    await sleep(300);
    assert.equal(await app.session.executeScript(`return document.title;`), 'Vellumark');

    const before = app.visibleWindows();
    app.xdotool('key', 'ctrl+o');
    for (let attempt = 0; attempt < 100 && app.visibleWindows().length <= before.length; attempt++) await sleep(100);
    assert.ok(app.visibleWindows().length > before.length, 'the open dialog did not appear');
    app.xdotool('key', 'Escape');
    await sleep(300);
    assert.equal(await app.session.executeScript(`return document.title;`), 'Vellumark');
  });
});
