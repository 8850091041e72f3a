// The page's web process killed under the real program: the program lives on, loads the page
// again with the identities listed, says in the banner that the window had to be loaded again
// (and which document is no longer open), and a save that the host had under way still ends with
// a whole file.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import { attachedPrograms, webProcesses } from './attached-program.js';
import { callCommand } from './harness.js';
import { makeIdentityHome, openThroughDialog, panel, sleep, windowAppearing } from './workflow-helpers.js';

const identitiesListed = `(() => {
  const list = document.getElementById('certificate');
  return list.options.length === 1 && list.options[0].value === '0';
})()`;

// Kills every web process of the program with SIGKILL, as an out-of-memory killer would.
async function killWebProcess(app) {
  const victims = webProcesses(app.program.pid);
  assert.ok(victims.length > 0, 'the program has a web process');
  for (const { pid } of victims) process.kill(pid, 'SIGKILL');
  // A new web process starts for the page loaded again.
  for (let attempt = 0; attempt < 100; attempt++) {
    const now = webProcesses(app.program.pid).map(({ pid }) => pid);
    if (now.length > 0 && now.every((pid) => !victims.some((victim) => victim.pid === pid))) return;
    await sleep(100);
  }
  assert.fail('no new web process started');
}

describe('the program when its web process dies', () => {
  let fixture;
  let home;
  let programs;
  const apps = [];

  before(async () => {
    fixture = mkdtempSync(join(tmpdir(), 'vellumark-crash-'));
    home = makeIdentityHome(join(fixture, 'home'), ['signer']);
    mkdirSync(join(fixture, 'documentos'));
    writeFileSync(join(fixture, 'documentos', 'contrato.pdf'), await textPdf(2));
    programs = await attachedPrograms({
      env: { HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local', 'share') },
    });
  });
  after(async () => {
    await programs?.close();
    if (fixture) rmSync(fixture, { recursive: true, force: true });
  });

  async function start(language) {
    const app = await programs.start({ LANG: language });
    apps.push(app);
    await app.session.waitFor(identitiesListed);
    return app;
  }

  it('loads the page again with the identities and says so, with no document open', async () => {
    const app = await start('en_GB.UTF-8');
    await killWebProcess(app);
    await app.reconnect();
    await app.session.waitFor(identitiesListed);
    await app.session.waitFor(`!document.getElementById('banner').hidden`);
    const shown = await panel(app);
    assert.equal(shown.banner, 'The window ran into a fault and has been loaded again.');
    assert.equal(shown.emptyShown, true);
    assert.equal(app.program.exitCode, null, 'the program still runs');
    await app.kill();
  });

  it('lives on when the page cannot take an event', async () => {
    const app = await start('en_GB.UTF-8');
    await app.session.executeScript('window.__vellumarkShell = undefined;');
    app.xdotool('windowfocus', '--sync', app.mainWindow());
    app.xdotool('key', 'ctrl+n');
    for (let attempt = 0; attempt < 50 && !app.program.stderrText.includes('delivering'); attempt++) await sleep(100);
    assert.match(app.program.stderrText, /delivering the event menu to the page failed/);
    assert.equal(await app.session.executeScript('return document.title;'), 'Vellumark');
    assert.equal(app.program.exitCode, null, 'the program still runs');
    await app.kill();
  });

  it('tells which document is no longer open, in Spanish too, and opens it again', async () => {
    const app = await start('es_ES.UTF-8');
    const document = join(fixture, 'documentos', 'contrato.pdf');
    await openThroughDialog(app, document);
    await app.session.waitFor(`document.title.startsWith('contrato.pdf')`);

    await killWebProcess(app);
    await app.reconnect();
    await app.session.waitFor(identitiesListed);
    await app.session.waitFor(`!document.getElementById('banner').hidden`);
    let shown = await panel(app);
    assert.equal(
      shown.banner,
      'La ventana ha tenido un fallo y se ha vuelto a cargar, así que «contrato.pdf» ya no está abierto. ' +
        'Vuelve a abrirlo para seguir.',
    );
    assert.equal(shown.emptyShown, true);
    assert.equal(shown.title, 'Vellumark');

    await openThroughDialog(app, document);
    await app.session.waitFor(`document.querySelectorAll('#pages canvas').length > 0`);
    shown = await panel(app);
    assert.equal(shown.title, 'contrato.pdf — Vellumark');
    assert.equal(shown.banner, null);
    await app.kill();
  });

  it('still writes a save the host had under way, whole, and leaves the original as it was', async () => {
    const app = await start('en_GB.UTF-8');
    const document = join(fixture, 'documentos', 'contrato.pdf');
    const original = readFileSync(document);
    await openThroughDialog(app, document);
    await app.session.waitFor(`document.title.startsWith('contrato.pdf')`);

    // Made on both sides alike rather than sent through the WebDriver.
    const size = 4 << 20;
    const signed = Buffer.alloc(size);
    for (let i = 0; i < size; i++) signed[i] = (i * 7 + (i >> 12)) & 255;
    const before = app.visibleWindows();
    await app.session.executeScript(
      `const body = new Array(arguments[0]);
       for (let i = 0; i < body.length; i++) body[i] = (i * 7 + (i >> 12)) & 255;
       (${callCommand})('save_pdf', body, { 'x-signed-suffix': '-signed' });`,
      size,
    );
    await windowAppearing(app, before);
    await killWebProcess(app);
    // The save dialog outlives the page; accepting it writes the file.
    app.xdotool('key', 'Return');
    const target = join(fixture, 'documentos', 'contrato-signed.pdf');
    for (let attempt = 0; attempt < 100; attempt++) {
      try {
        if (readFileSync(target).length === signed.length) break;
      } catch {
        // not there yet
      }
      await sleep(100);
    }
    assert.ok(readFileSync(target).equals(signed), 'the saved file is whole');
    assert.ok(readFileSync(document).equals(original), 'the original is untouched');

    await app.reconnect();
    await app.session.waitFor(identitiesListed);
    assert.equal(app.program.exitCode, null, 'the program still runs');
    await app.kill();
  });
});
