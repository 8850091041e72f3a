// The large-documents benchmark's figures in the real program (the debug build, under a virtual
// display, driven through WebDriver and real input): how long a document takes from the open
// dialog's confirmation to its first page painted, how long signing takes from the sign button
// to the save dialog on screen (software identity in an NSS database, time-stamping authority on
// loopback), the longest time the page's main thread stayed busy meanwhile, whether the pages
// scrolled while the document was signed, and the web process's peak memory.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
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
  typePathInDialog,
} from '../e2e/workflow-helpers.js';
import { processesOnDisplay, webProcessKilobytes } from './program-processes.js';

// A beat every few milliseconds on the page's main thread: a wait between two beats, less the
// interval, is a task that ran meanwhile (WebKit has no long-task entries). On a machine shared
// with other work a wait also counts the time the thread was ready but had no core, so each wait
// is also weighed by the processor time the web process's main thread used during it.
const installMonitor = `
  const beat = 5;
  window.monitor = { gaps: [], firstPaint: null };
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    if (now - last - beat > 20) window.monitor.gaps.push([Date.now(), now - last - beat]);
    last = now;
  }, beat);
  new MutationObserver(() => {
    if (window.monitor.firstPaint === null && document.querySelector('#pages .page canvas')) {
      requestAnimationFrame(() => setTimeout(() => { window.monitor.firstPaint ??= Date.now(); }, 0));
    }
  }).observe(document.getElementById('pages'), { childList: true, subtree: true });`;

const TICK_MILLISECONDS = 10; // getconf CLK_TCK is 100

// The processor time the main thread had used by `at`, from samples [time, milliseconds].
function processorAt(samples, at) {
  let before = samples[0];
  for (const sample of samples) {
    if (sample[0] > at) return before[1];
    before = sample;
  }
  return before[1];
}

// The longest wait between beats from `from` to `to`: as seen (wall) and by the main thread's
// processor time during it, which a busy machine does not stretch.
function longestTasks(gaps, samples, from, to) {
  let wall = 0;
  let processor = 0;
  for (const [end, gap] of gaps.filter(([at]) => at >= from && at <= to + 1000)) {
    wall = Math.max(wall, gap);
    const used = processorAt(samples, end + TICK_MILLISECONDS) - processorAt(samples, end - gap - TICK_MILLISECONDS);
    processor = Math.max(processor, Math.min(gap, used));
  }
  return { wall, processor };
}

// utime + stime of a process's main thread (its thread id is the process id), in milliseconds.
function mainThreadProcessor(pid) {
  const fields = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) * TICK_MILLISECONDS;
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
  const samples = [];
  const [page] = processesOnDisplay(app.display);
  const sampler = setInterval(() => {
    try {
      samples.push([Date.now(), mainThreadProcessor(page.pid)]);
    } catch {
      // the process is gone: the figures will show it
    }
    if (samples.length % 10 === 0) {
      peak = Math.max(peak, webProcessKilobytes(app.display));
    }
  }, 10);
  try {
    await app.session.executeScript(installMonitor);
    await expectLayout(app);
    const beforeOpen = app.visibleWindows();
    const empty = await app.session.executeScript(`return !document.getElementById('empty').hidden;`);
    await clickElement(app, empty ? '#open-empty' : '#open-again');
    app.xdotool('windowfocus', '--sync', await waitForNewWindow(app, beforeOpen, 15000));
    await sleep(300);
    const openStarted = await typePathInDialog(app, file);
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
      openTask: longestTasks(gaps, samples, openStarted, firstPaint),
      signTask: longestTasks(gaps, samples, signStarted, signStarted + sign),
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
