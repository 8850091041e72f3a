// What the signing workflow's program tests share: home folders whose NSS database holds chosen
// identities of the test PKI, the program launched against a local time-stamping authority, the
// real file dialogs driven from the keyboard, and real pointer input on the pages.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createNssDatabase } from '../page/engine/testing/pdf-nss-database.js';
import { startTsa } from '../testdata/tsa-server.js';
import { launch, programPath } from './harness.js';

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Waits until the Spanish window, its identities listed, invites the person to open a PDF. */
export const readyToOpen = (app) =>
  app.session.waitFor(`document.getElementById('hint').textContent.startsWith('Abre un PDF')`);

/** A new NSS database in the workspace's fixture folder, for pdfsig to check signed files with. */
export const pdfsigDatabase = (workspace) => createNssDatabase(mkdtempSync(join(workspace.fixture, 'pdfsig-')));

/**
 * Makes `home` a home folder whose shared NSS database (the one Chromium uses) holds the named
 * certificates of the test PKI, each with its key, and the CA certificates of their chains.
 */
export function makeIdentityHome(home, names, { trustRoot = false } = {}) {
  createNssDatabase(join(home, '.pki', 'nssdb'), { identities: names, trustRoot });
  return home;
}

/** Launches the program in a home of its own; `tsa` is the local authority, if any. */
export async function launchProgram({ home, language = 'es_ES.UTF-8', tsa = null, env = {}, width, height, program }) {
  const app = await launch({
    width,
    height,
    program,
    env: {
      HOME: home,
      LANG: language,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local', 'share'),
      ...(tsa ? { VELLUMARK_AUTOMATION_TSA_URL: tsa.url } : {}),
      ...env,
    },
  });
  app.mainWindow = () => app.xdotool('search', '--onlyvisible', '--name', 'Vellumark$').split('\n')[0];
  return app;
}

/**
 * The program at work on documents of a test's own: a fixture folder named after `name`, a home
 * in it whose NSS database holds `identities` (and trusts the test root if `trustRoot`), a folder
 * `folder` holding the `files` that function makes of the workspace, a local time-stamping
 * authority unless `timestamps` is false, and the program launched in that home with the rest of
 * the options, its environment joined by what `beforeLaunch` answers. `close` ends all of it;
 * a set-up that fails ends what it had started.
 */
export async function startWorkspace({
  name,
  identities = ['signer'],
  trustRoot = false,
  folder = 'documentos',
  files = async () => ({}),
  timestamps = true,
  beforeLaunch = async () => ({}),
  env = {},
  ...options
}) {
  const workspace = {
    fixture: mkdtempSync(join(tmpdir(), `vellumark-${name}-`)),
    tsa: null,
    app: null,
    async close() {
      await this.app?.close();
      await this.tsa?.close();
      rmSync(this.fixture, { recursive: true, force: true });
    },
  };
  try {
    workspace.home = makeIdentityHome(join(workspace.fixture, 'home'), identities, { trustRoot });
    workspace.documents = join(workspace.fixture, folder);
    mkdirSync(workspace.documents);
    if (timestamps) workspace.tsa = await startTsa();
    writeFiles(workspace.documents, await files(workspace));
    const extra = await beforeLaunch(workspace);
    workspace.app = await launchProgram({
      ...options,
      home: workspace.home,
      tsa: workspace.tsa,
      env: { ...env, ...extra },
    });
    return workspace;
  } catch (error) {
    await workspace.close();
    throw error;
  }
}

const windowName = (app, window) => {
  try {
    return app.xdotool('getwindowname', window);
  } catch {
    return ''; // gone since the search
  }
};

function geometry(app, window) {
  return Object.fromEntries(
    app
      .xdotool('getwindowgeometry', '--shell', window)
      .split('\n')
      .map((line) => line.split('='))
      .map(([key, value]) => [key, Number(value)]),
  );
}

/** Waits for a large window that was not among `before` (optionally with this title); focuses it. */
export async function windowAppearing(app, before, title = null) {
  for (let attempt = 0; attempt < 200; attempt++) {
    const fresh = app
      .visibleWindows()
      .filter((window) => !before.includes(window))
      .filter((window) => (title === null ? true : windowName(app, window) === title))
      .filter((window) => {
        try {
          const size = geometry(app, window);
          return size.WIDTH > 150 && size.HEIGHT > 100;
        } catch {
          return false;
        }
      });
    if (fresh.length > 0) {
      // A dialog takes keys only once it has settled.
      await sleep(500);
      app.xdotool('windowfocus', '--sync', fresh[0]);
      return fresh[0];
    }
    await sleep(100);
  }
  assert.fail(`no ${title ?? 'new'} window appeared`);
}

/**
 * Drags `files` from another program's window (the test's drag source, offering them as a file
 * manager does) to the screen point `to`, the button still held; answers the source's process,
 * which the caller ends once it has released the button (xdotool mouseup).
 */
export async function dragFilesFromOtherWindow(app, files, to) {
  const source = spawn(join(dirname(programPath), 'drag_source'), files, {
    env: { ...process.env, DISPLAY: app.display, GDK_BACKEND: 'x11', GSK_RENDERER: 'cairo' },
    stdio: 'ignore',
  });
  try {
    const found = app.xdotool('search', '--sync', '--onlyvisible', '--name', '^drag-source$').split('\n')[0];
    await sleep(500);
    const from = app.windowGeometry(found);
    await app.dragWithoutRelease([from.X + 80, from.Y + 60], to);
    return source;
  } catch (error) {
    source.kill();
    throw error;
  }
}

/** Clicks an element of the page through the page, as WebDriver clicks do not work here. */
export const clickElement = (app, selector) =>
  app.session.executeScript(`document.querySelector(arguments[0]).click();`, selector);

/** Opens `path` through the real open dialog, started from the panel's open button. */
export async function openThroughDialog(app, path, opener = '#open-empty') {
  await expectLayout(app);
  const before = app.visibleWindows();
  await clickElement(app, opener);
  await windowAppearing(app, before);
  await typePathInDialog(app, path);
}

/**
 * Types a path into the focused file dialog's location field and accepts it; answers the moment
 * it was accepted (Date.now()), from which a benchmark times what the program does with the file.
 * The field's completion can take the first Return for itself, so a dialog still up gets one more.
 */
export async function typePathInDialog(app, path) {
  const dialog = app.xdotool('getwindowfocus');
  app.xdotool('key', 'ctrl+l');
  await sleep(100);
  app.xdotool('type', '--delay', '5', path);
  await sleep(300);
  const accepted = Date.now();
  app.xdotool('key', 'Return');
  for (let attempt = 0; attempt < 20 && app.visibleWindows().includes(dialog); attempt++) await sleep(100);
  if (app.visibleWindows().includes(dialog)) app.xdotool('key', 'Return');
  return accepted;
}

/** The screen position of a point given in the page's CSS pixels (the web view's viewport). */
async function screenPoint(app, x, y) {
  if (!app.viewportOrigin) {
    const window = app.mainWindow();
    const { X, Y, WIDTH, HEIGHT } = geometry(app, window);
    await app.session.executeScript(`
      window.pointerSeen = null;
      addEventListener('mousemove', (event) => { window.pointerSeen = [event.clientX, event.clientY]; }, { once: true });`);
    const probe = [X + Math.round(WIDTH / 3), Y + Math.round(HEIGHT / 2)];
    app.xdotool('mousemove', String(probe[0] - 5), String(probe[1] - 5));
    app.xdotool('mousemove', String(probe[0]), String(probe[1]));
    const [clientX, clientY] = await app.session.waitFor('window.pointerSeen');
    app.viewportOrigin = [probe[0] - clientX, probe[1] - clientY];
  }
  return [Math.round(app.viewportOrigin[0] + x), Math.round(app.viewportOrigin[1] + y)];
}

/** Makes the next `pagesShown` wait for a layout that finishes after this call. */
export const expectLayout = (app) =>
  app.session.executeScript(`
    window.laidOut = false;
    document.getElementById('pages').addEventListener('zoomed', () => { window.laidOut = true; }, { once: true });`);

/** Waits until the document shows `count` pages, laid out since the last `expectLayout`. */
export const pagesShown = (app, count) =>
  app.session.waitFor(
    `window.laidOut !== false && document.querySelectorAll('#pages .page canvas').length >= ${count}`,
    {
      timeout: 60000,
    },
  );

/**
 * Places a stamp with a real click on page `pageIndex` at the fractions `fx`, `fy` of its width
 * and height, scrolling the page into view first.
 */
export async function clickOnPage(app, pageIndex, fx = 0.3, fy = 0.4) {
  await app.session.executeScript(
    `document.querySelectorAll('#pages .page')[arguments[0]].scrollIntoView({ block: 'center' });`,
    pageIndex,
  );
  await sleep(400);
  const [left, top, width, height] = await app.session.executeScript(
    `const box = document.querySelectorAll('#pages .page')[arguments[0]].getBoundingClientRect();
     return [box.left, box.top, box.width, box.height];`,
    pageIndex,
  );
  const [x, y] = await screenPoint(app, left + width * fx, top + height * fy);
  app.xdotool('mousemove', String(x), String(y));
  await sleep(50);
  app.xdotool('click', '1');
}

/** Moves the real pointer to a point of the page's viewport. */
export async function pointerTo(app, x, y) {
  const [sx, sy] = await screenPoint(app, x, y);
  app.xdotool('mousemove', String(sx), String(sy));
}

/** The panel's state as a person sees it. */
export const panel = (app) =>
  app.session.executeScript(`
    const shown = (id) => !document.getElementById(id).hidden;
    return {
      title: document.title,
      hint: shown('hint') ? document.getElementById('hint').textContent : null,
      signDisabled: document.getElementById('sign').disabled,
      signed: shown('signed') ? document.getElementById('signed').innerHTML : null,
      banner: shown('banner') ? document.querySelector('#banner .message').textContent : null,
      bannerActions: [...document.querySelectorAll('#banner button')].map((button) => button.textContent),
      steps: [...document.querySelectorAll('.step')].map((step) => step.dataset.state),
      certificate: document.getElementById('certificate').disabled,
      entries: [...document.getElementById('certificate').options].map((option) => ({
        text: option.textContent, disabled: option.disabled, selected: option.selected })),
      installGuide: shown('install-guide'),
      stamps: document.querySelectorAll('#pages .signature-box').length,
      zoom: document.getElementById('zoom').value,
      emptyShown: shown('empty'),
    };`);

/** A local server that records every POST body; `url` ends in "/app/event". */
export async function startEventServer() {
  const http = await import('node:http');
  const bodies = [];
  const server = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => {
      body += chunk;
    });
    request.on('end', () => {
      bodies.push(body);
      response.end('ok');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/app/event`,
    bodies,
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

/** Waits for the server to have received exactly the named events, in order. */
export async function eventsArrived(server, expected) {
  const names = () => server.bodies.map((body) => new URLSearchParams(body).get('event'));
  for (let attempt = 0; attempt < 100 && server.bodies.length < expected.length; attempt++) await sleep(100);
  assert.deepEqual(names(), expected);
}

export function writeFiles(folder, files) {
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(folder, name), bytes);
}

/**
 * Makes a default application for PDFs, folders and web addresses in `home` that writes what it
 * was asked to open to a file; `lines` reads them. `env` names the XDG folders it is written in,
 * the ones launchProgram sets for `home`.
 */
export function recordingApplications(home) {
  const opened = join(home, 'opened.txt');
  const recorder = join(home, 'record');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(recorder, 0o755);
  mkdirSync(join(home, '.local', 'share', 'applications'), { recursive: true });
  writeFileSync(
    join(home, '.local', 'share', 'applications', 'vellumark-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\n` +
      'MimeType=application/pdf;inode/directory;x-scheme-handler/https;\n',
  );
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(
    join(home, '.config', 'mimeapps.list'),
    '[Default Applications]\napplication/pdf=vellumark-recorder.desktop\n' +
      'inode/directory=vellumark-recorder.desktop\nx-scheme-handler/https=vellumark-recorder.desktop\n',
  );
  const read = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  return {
    env: { XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local', 'share') },
    async lines(count) {
      for (let attempt = 0; attempt < 100 && read().length < count; attempt++) await sleep(50);
      return read();
    },
  };
}
