// Document files, the File menu and the website links in the real program: real keyboard
// accelerators, a real drop from another program's window, the real file dialogs driven by the
// keyboard, and a default application of the test's own that records what it was asked to open.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { callCommand, launch } from './harness.js';
import { dragFilesFromOtherWindow, recordingApplications, sleep, typePathInDialog } from './workflow-helpers.js';

// Records every event the host delivers to the page, whatever the page itself does with it,
// and tells the host that the page listens.
const recordEvents = `async () => {
  if (window.recordedEvents) return;
  window.recordedEvents = [];
  const shell = window.__vellumarkShell;
  window.__vellumarkShell = {
    deliver(event, payload) {
      window.recordedEvents.push([event, payload]);
      shell.deliver(event, payload);
    },
  };
  await fetch('ipc://localhost/shell/ready', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
  });
}`;

// Starts a command from the page without waiting for it, since a dialog may hold it open; its
// answer lands in window.outcomes under the key.
const startCommand = `(key, ...command) => {
  window.outcomes ??= {};
  (${callCommand})(...command).then((answer) => {
    window.outcomes[key] = answer;
  });
}`;

describe('document files, menu and links in the program', () => {
  let app;
  let home;
  let recorder;
  const pdfBytes = Buffer.from('%PDF-1.7\n% \x00\xff\xfe binary bytes\n%%EOF\n', 'latin1');

  const mainWindow = () => app.xdotool('search', '--onlyvisible', '--name', '^Vellumark$').split('\n')[0];
  const events = () => app.session.executeScript('return window.recordedEvents;');
  async function waitForEvent(predicate, what) {
    for (let attempt = 0; attempt < 100; attempt++) {
      const found = (await events()).find(predicate);
      if (found) return found;
      await sleep(100);
    }
    assert.fail(`the page never received ${what}: ${JSON.stringify(await events())}`);
  }
  async function outcome(key) {
    await app.session.waitFor(`window.outcomes && window.outcomes[${JSON.stringify(key)}]`);
    return app.session.executeScript(`return window.outcomes[${JSON.stringify(key)}];`);
  }
  // Waits for the window that a command opened on top of the main window, and focuses it.
  async function dialogAppearing(before) {
    for (let attempt = 0; attempt < 100; attempt++) {
      // GTK may map small helper windows at the same time; the dialog is the large one.
      const fresh = app
        .visibleWindows()
        .filter((window) => !before.includes(window))
        .map((window) => ({ window, size: app.windowGeometry(window) }))
        .filter(({ size }) => size.WIDTH > 200 && size.HEIGHT > 200);
      if (fresh.length > 0) {
        await sleep(300);
        app.xdotool('windowfocus', '--sync', fresh[0].window);
        return fresh[0].window;
      }
      await sleep(100);
    }
    assert.fail('no dialog appeared');
  }

  before(async () => {
    home = mkdtempSync(join(tmpdir(), 'vellumark-files-'));
    recorder = recordingApplications(home);
    writeFileSync(join(home, 'contrato.pdf'), pdfBytes);
    writeFileSync(join(home, 'notes.txt'), 'not a PDF');
    // Wide enough that the drag source's window beside the main window is not covered by it.
    // A session bus address that leads nowhere: no file manager service answers, whatever this
    // machine runs.
    const env = { LANG: 'en_US.UTF-8', DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, 'no-bus')}` };
    app = await launch({ width: 1800, height: 900, env: { ...env, ...recorder.env } });
    await app.session.evaluate(recordEvents);
  });
  after(async () => {
    await app?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  // Opens the menu bar's File menu with the pointer; its first item has the keyboard focus.
  async function openFileMenu() {
    const window = mainWindow();
    const { X, Y } = app.windowGeometry(window);
    app.xdotool('mousemove', String(X + 25), String(Y + 12));
    app.xdotool('click', '1');
    await sleep(500);
  }
  const menuEvents = async () => (await events()).filter(([event]) => event === 'menu').map(([, id]) => id);

  it('sends New and Open to the page as menu events, from the menu and their accelerators', async () => {
    const window = mainWindow();
    app.xdotool('mousemove', '--window', window, '400', '300');
    app.xdotool('windowfocus', '--sync', window);
    // The page answers "open" with the open dialog, which is closed again each time.
    const openDialogClosed = async (before) => {
      await dialogAppearing(before);
      app.xdotool('key', 'Escape');
      await sleep(300);
    };
    app.xdotool('key', 'ctrl+n');
    await waitForEvent(([event, payload]) => event === 'menu' && payload === 'new', 'menu "new"');
    let before = app.visibleWindows();
    app.xdotool('key', 'ctrl+o');
    await waitForEvent(([event, payload]) => event === 'menu' && payload === 'open', 'menu "open"');
    await openDialogClosed(before);

    await openFileMenu();
    app.xdotool('key', 'Return');
    before = app.visibleWindows();
    await openFileMenu();
    app.xdotool('key', 'Down', 'Return');
    await app.session.waitFor('window.recordedEvents.filter(([event]) => event === "menu").length >= 4');
    await openDialogClosed(before);
    assert.deepEqual(await menuEvents(), ['new', 'open', 'new', 'open']);
  });

  it('hears of a real drop through the window and chooses its PDF', async () => {
    const offered = [join(home, 'notes.txt'), join(home, 'contrato.pdf')];
    const to = app.windowGeometry(mainWindow());
    const source = await dragFilesFromOtherWindow(app, offered, [to.X + to.WIDTH / 2, to.Y + to.HEIGHT / 2]);
    try {
      await sleep(200);
      app.xdotool('mouseup', '1');

      const [, payload] = await waitForEvent(([event]) => event === 'pdf-dropped', '"pdf-dropped"');
      assert.equal(payload, join(home, 'contrato.pdf'));
      const recorded = await events();
      assert.equal(recorded.filter(([event]) => event === 'pdf-dropped').length, 1);
      const kinds = recorded.filter(([event]) => event === 'shell-drag').map(([, notice]) => notice.type);
      assert.equal(kinds[0], 'enter');
      assert.ok(kinds.includes('over'), kinds.join());
      assert.ok(kinds.includes('drop'), kinds.join());
      assert.ok(['drop', 'leave'].includes(kinds.at(-1)), kinds.join());
    } finally {
      source.kill();
    }
  });

  it('picks a PDF in the real open dialog and reads it as raw bytes', async () => {
    const before = app.visibleWindows();
    await app.session.executeScript(`(${startCommand})('pick', 'pick_pdf');`);
    await dialogAppearing(before);
    await typePathInDialog(app, join(home, 'contrato.pdf'));
    const picked = await outcome('pick');
    assert.equal(picked.status, 200, picked.text);
    assert.equal(JSON.parse(picked.text), join(home, 'contrato.pdf'));

    await app.session.executeScript(`(${startCommand})('read', 'read_pdf');`);
    const read = await outcome('read');
    assert.equal(read.status, 200, read.text);
    assert.equal(read.type, 'application/octet-stream');
    assert.deepEqual(Buffer.from(read.bytes), pdfBytes);
  });

  it('cancels the open dialog with Escape', async () => {
    const before = app.visibleWindows();
    await app.session.executeScript(`(${startCommand})('cancelled', 'pick_pdf');`);
    await dialogAppearing(before);
    app.xdotool('key', 'Escape');
    const cancelled = await outcome('cancelled');
    assert.equal(cancelled.status, 200);
    assert.equal(cancelled.text, 'null');
  });

  it('saves the signed copy under the proposed name, then opens and reveals it', async () => {
    const signed = Buffer.from('%PDF-1.7 signed copy\n');
    const before = app.visibleWindows();
    await app.session.executeScript(
      `(${startCommand})('save', 'save_pdf', arguments[0], { 'x-signed-suffix': '-firmado' });`,
      Array.from(signed),
    );
    await dialogAppearing(before);
    // The dialog proposes contrato-firmado.pdf in the open document's folder: accept it.
    app.xdotool('key', 'Return');
    const saved = await outcome('save');
    assert.equal(saved.status, 200, saved.text);
    const target = join(home, 'contrato-firmado.pdf');
    assert.equal(JSON.parse(saved.text), target);
    assert.deepEqual(readFileSync(target), signed);
    assert.deepEqual(readFileSync(join(home, 'contrato.pdf')), pdfBytes);

    await app.session.executeScript(`(${startCommand})('open', 'open_file');`);
    assert.equal((await outcome('open')).text, 'null');
    assert.deepEqual(await recorder.lines(1), [target]);

    // No file manager service answers, so revealing opens the folder.
    await app.session.executeScript(`(${startCommand})('reveal', 'reveal_file');`);
    assert.equal((await outcome('reveal')).text, 'null');
    assert.deepEqual(await recorder.lines(2), [target, home]);
  });

  it('opens the product website pages in the default browser', async () => {
    for (const name of ['open_website', 'open_downloads', 'open_install_guide']) {
      await app.session.executeScript(`(${startCommand})(arguments[0], arguments[0]);`, name);
      assert.equal((await outcome(name)).text, 'null', name);
    }
    const lines = await recorder.lines(5);
    assert.deepEqual(lines.slice(2), [
      'https://vellumark.app/',
      'https://vellumark.app/#descargar',
      'https://vellumark.app/instalar-certificado/#linux',
    ]);
  });

  it('ends at once when Exit is chosen', async () => {
    const pid = Number(app.xdotool('getwindowpid', mainWindow()));
    await openFileMenu();
    app.xdotool('key', 'Down', 'Down', 'Return');
    const alive = () => {
      try {
        process.kill(pid, 0);
        return true;
      } catch {
        return false;
      }
    };
    for (let attempt = 0; attempt < 50 && alive(); attempt++) await sleep(100);
    assert.equal(alive(), false);
  });
});
