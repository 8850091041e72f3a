// The large-documents benchmark's figures in the real program (the debug build, under a virtual
// display, driven through WebDriver and real input): how long a document takes from the open
// dialog's confirmation to its first page painted, how long signing takes from the sign button
// to the save dialog on screen (software identity in an NSS database, time-stamping authority on
// loopback), the longest time the page's main thread stayed busy meanwhile, whether the pages
// scrolled while the document was signed, and the web process's peak memory.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { startTsa } from '../testdata/tsa-server.js';
import {
  clickElement,
  clickOnPage,
  expectLayout,
  launchProgram,
  makeIdentityHome,
  sleep,
} from '../e2e/workflow-helpers.js';

// A beat every few milliseconds on the page's main thread: the longest wait between two beats,
// less the interval, is the longest task that ran meanwhile (WebKit has no long-task entries).
const installMonitor = `
  const beat = 5;
  window.monitor = { gaps: [], firstPaint: null };
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    window.monitor.gaps.push([Date.now(), now - last - beat]);
    last = now;
  }, beat);
  new MutationObserver(() => {
    if (window.monitor.firstPaint === null && document.querySelector('#pages .page canvas')) {
      requestAnimationFrame(() => setTimeout(() => { window.monitor.firstPaint ??= Date.now(); }, 0));
    }
  }).observe(document.getElementById('pages'), { childList: true, subtree: true });`;

const longestTask = (gaps, from, to) =>
  Math.max(0, ...gaps.filter(([at]) => at >= from && at <= to + 1000).map(([, gap]) => gap));

// The web process runs the page and its workers; it is a descendant of the program, below
// bubblewrap, and is told apart from other programs' by the display in its environment.
function webProcessKilobytes(display) {
  let total = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      if (!/^Name:\s+WebKitWebProces/m.test(status)) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`DISPLAY=${display}`)) continue;
      total += Number(status.match(/^VmRSS:\s+(\d+) kB$/m)?.[1] ?? 0);
    } catch {
      // gone since the listing
    }
  }
  return total;
}

function newWindow(app, before) {
  return app.visibleWindows().find((window) => !before.includes(window));
}

async function waitForNewWindow(app, before, timeout) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const window = newWindow(app, before);
    if (window) return window;
    if (Date.now() > deadline) throw new Error('no dialog appeared');
    await sleep(20);
  }
}

async function measureDocument(app, file) {
  let peak = 0;
  const sampler = setInterval(() => {
    peak = Math.max(peak, webProcessKilobytes(app.display));
  }, 100);
  try {
    await app.session.executeScript(installMonitor);
    await expectLayout(app);
    const beforeOpen = app.visibleWindows();
    const empty = await app.session.executeScript(`return !document.getElementById('empty').hidden;`);
    await clickElement(app, empty ? '#open-empty' : '#open-again');
    app.xdotool('windowfocus', '--sync', await waitForNewWindow(app, beforeOpen, 15000));
    await sleep(300);
    app.xdotool('key', 'ctrl+l');
    app.xdotool('type', '--delay', '5', file);
    await sleep(300);
    const openStarted = Date.now();
    app.xdotool('key', 'Return');
    const firstPaint = await app.session.waitFor('window.monitor.firstPaint', { timeout: 300000, interval: 50 });
    const open = firstPaint - openStarted;

    await sleep(1000);
    await clickOnPage(app, 0);
    await app.session.waitFor(`!document.getElementById('sign').disabled`, { timeout: 30000 });
    await app.session.executeScript(`document.getElementById('viewer').scrollTop = 0;`);
    const scrolledBefore = await app.session.executeScript(`return document.getElementById('viewer').scrollTop;`);
    const beforeSign = app.visibleWindows();
    const signStarted = await app.session.executeScript(
      `const at = Date.now(); document.getElementById('sign').click(); return at;`,
    );
    // Real wheel turns while the engine works.
    for (let turn = 0; turn < 5; turn += 1) app.xdotool('click', '5');
    const dialog = await waitForNewWindow(app, beforeSign, 300000);
    const sign = Date.now() - signStarted;
    const scrolled =
      (await app.session.executeScript(`return document.getElementById('viewer').scrollTop;`)) > scrolledBefore;
    app.xdotool('windowfocus', '--sync', dialog);
    app.xdotool('key', 'Escape');
    await app.session.waitFor(`document.getElementById('sign').disabled === false`, { timeout: 30000 });

    const gaps = await app.session.executeScript('return window.monitor.gaps;');
    return {
      open,
      sign,
      openTask: longestTask(gaps, openStarted, firstPaint),
      signTask: longestTask(gaps, signStarted, signStarted + sign),
      scrolled,
      peak: peak * 1024,
    };
  } finally {
    clearInterval(sampler);
  }
}

// files: [{ name, path }] → Map name → figures; one program for all, as a user opens one
// document after another.
export async function measureInProgram(files) {
  const fixture = mkdtempSync(join(tmpdir(), 'vellumark-program-bench-'));
  const tsa = await startTsa();
  let app;
  try {
    const home = makeIdentityHome(join(fixture, 'home'), ['signer']);
    const documents = join(fixture, 'documents');
    mkdirSync(documents);
    app = await launchProgram({ home, tsa, width: 1400, height: 900 });
    await app.session.waitFor(`document.getElementById('hint').textContent.length > 0`);
    const figures = new Map();
    for (const { name, path } of files) {
      process.stderr.write(`measuring ${name} in the program…\n`);
      figures.set(name, await measureDocument(app, path));
    }
    return figures;
  } finally {
    await app?.close();
    await tsa.close();
    rmSync(fixture, { recursive: true, force: true });
  }
}

// Alone: node bench/large-documents-program.js FILE…
if (process.argv[1]?.endsWith('large-documents-program.js')) {
  const figures = await measureInProgram(process.argv.slice(2).map((path) => ({ name: basename(path), path })));
  for (const [name, figure] of figures) console.log(name, JSON.stringify(figure));
}
