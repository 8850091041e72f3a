// Prints what the document pane costs in the real program under a virtual display, for a 1-page
// and a 1000-page generated document, a ~50 MB image-heavy one and a real 1200-page LaTeX manual:
// time from showDocument to the first page on screen, next to what PDF.js alone needs to load a
// document and render its first page; time of a zoom change; and the web process's resident
// memory after opening and after scrolling from the first page to the last. The same figures for
// rendering every page at once, as a viewer without rendering on demand does, stand beside them
// (stopped once the web process passes a memory ceiling, so as not to starve the machine).
//
// Run after a debug build: node bench/viewer.bench.js [one.pdf,thousand.pdf,images.pdf,manual]
import { build } from 'esbuild';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { callCommand, launch } from '../e2e/harness.js';
import { imagePagesPdf, textPagesPdf } from '../page/engine/testing/pdf-pages.js';
import { sleep, typePathInDialog, windowAppearing } from '../e2e/workflow-helpers.js';
import { webProcessKilobytes } from './program-processes.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const MANUAL = '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';
const EAGER_MEMORY_CEILING_MB = 2500;
const EAGER_TIME_LIMIT_MS = 120000;

// The viewer module and PDF.js, bundled as a script that the benchmark puts into the program's
// page: the figures are the viewer's own, in the real web view, without the controller around it.
async function pageScript() {
  const result = await build({
    stdin: {
      contents: `
        import { createViewer } from './viewer.js';
        import { rendererLoader } from './viewer/renderer-loader.js';
        import { getDocument, GlobalWorkerOptions } from 'pdfjs-dist';
        GlobalWorkerOptions.workerSrc = 'pdf.worker.min.js';
        const viewer = createViewer(document.getElementById('pages'), { loader: rendererLoader(window) });
        window.benchViewer = { viewer, getDocument };`,
      resolveDir: join(root, 'page', 'ui'),
    },
    bundle: true,
    format: 'iife',
    target: ['safari16'],
    write: false,
    // The texts name the website; which one does not change the figures.
    define: { 'globalThis.VELLUMARK_WEBSITE_HOST': '"vellumark.app"' },
    logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

const webProcessMegabytes = (display) => Math.round(webProcessKilobytes(display) / 1024);

// Chooses the file in the real open dialog, so that the host's read_pdf answers its bytes.
async function chooseFile(app, path) {
  const before = app.visibleWindows();
  await app.session.executeScript(`window.picked = null;
    (${callCommand})('pick_pdf').then((answer) => { window.picked = answer; });`);
  await windowAppearing(app, before);
  await typePathInDialog(app, path);
  await app.session.waitFor('window.picked', { timeout: 30000 });
}

const loadBytes = `async () => {
  const response = await fetch('ipc://localhost/read_pdf', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
  });
  if (!response.ok) throw new Error(await response.text());
  window.benchBytes = new Uint8Array(await response.arrayBuffer());
  return window.benchBytes.length;
}`;

const painted = `() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)))`;

// PDF.js alone: load the document, get its first page, render it at the pane's fitted scale.
const pdfjsFirstPage = `async () => {
  const started = performance.now();
  const task = window.benchViewer.getDocument({ data: window.benchBytes.slice(), isEvalSupported: false });
  const loaded = await task.promise;
  const page = await loaded.getPage(1);
  const width = document.getElementById('pages').clientWidth;
  const scale = Math.min(width / page.getViewport({ scale: 1 }).width, 1.25 * 96 / 72);
  const viewport = page.getViewport({ scale });
  const canvas = document.createElement('canvas');
  canvas.width = Math.floor(viewport.width * devicePixelRatio);
  canvas.height = Math.floor(viewport.height * devicePixelRatio);
  await page.render({ canvasContext: canvas.getContext('2d'), viewport,
    transform: [devicePixelRatio, 0, 0, devicePixelRatio, 0, 0] }).promise;
  const elapsed = performance.now() - started;
  canvas.width = 0;
  await task.destroy();
  return elapsed;
}`;

const showDocument = `async () => {
  document.getElementById('empty').hidden = true;
  const started = performance.now();
  await window.benchViewer.viewer.showDocument(window.benchBytes, () => {});
  const resolved = performance.now() - started;
  await (${painted})();
  return { resolved, painted: performance.now() - started };
}`;

const zoomTo = `async (mode) => {
  const started = performance.now();
  await window.benchViewer.viewer.setZoom(mode, null);
  await (${painted})();
  return performance.now() - started;
}`;

// Every page rendered at full device resolution before any is shown.
const eagerStart = `(limit) => {
  window.eager = { rendered: 0, done: false, elapsed: 0, error: null, stop: false };
  (async () => {
    const started = performance.now();
    const task = window.benchViewer.getDocument({ data: window.benchBytes.slice(), isEvalSupported: false });
    window.eager.task = task;
    try {
      const loaded = await task.promise;
      const width = document.getElementById('pages').clientWidth;
      window.eager.canvases = [];
      for (let number = 1; number <= loaded.numPages && !window.eager.stop; number++) {
        const page = await loaded.getPage(number);
        const scale = Math.min(width / page.getViewport({ scale: 1 }).width, 1.25 * 96 / 72);
        const viewport = page.getViewport({ scale });
        const canvas = document.createElement('canvas');
        canvas.width = Math.floor(viewport.width * devicePixelRatio);
        canvas.height = Math.floor(viewport.height * devicePixelRatio);
        await page.render({ canvasContext: canvas.getContext('2d'), viewport,
          transform: [devicePixelRatio, 0, 0, devicePixelRatio, 0, 0] }).promise;
        window.eager.canvases.push(canvas);
        window.eager.rendered = number;
        window.eager.elapsed = performance.now() - started;
        if (window.eager.elapsed > limit) break;
      }
    } catch (error) {
      window.eager.error = String(error);
    }
    window.eager.done = true;
  })();
}`;

const eagerRelease = `async () => {
  for (const canvas of window.eager.canvases ?? []) { canvas.width = 0; canvas.height = 0; }
  window.eager.canvases = [];
  await window.eager.task?.destroy();
}`;

// Scrolls from the first page to the last in a bounded number of steps, pausing on each, as a
// reader skimming through; the page records when it is done.
const scrollStart = `(steps) => {
  window.scrolled = null;
  (async () => {
    const viewer = document.getElementById('viewer');
    viewer.scrollTop = 0;
    const started = performance.now();
    const stride = Math.max(viewer.clientHeight, (viewer.scrollHeight - viewer.clientHeight) / steps);
    let taken = 0;
    while (viewer.scrollTop + viewer.clientHeight < viewer.scrollHeight - 1) {
      viewer.scrollTop += stride;
      taken += 1;
      await new Promise((done) => setTimeout(done, 50));
    }
    await new Promise((done) => setTimeout(done, 1500));
    const rendered = [...document.querySelectorAll('#pages .page canvas')].filter((canvas) => canvas.width > 0);
    window.scrolled = { steps: taken, seconds: (performance.now() - started) / 1000, rendered: rendered.length };
  })();
}`;

const SCROLL_STEPS = 200;

const log = (line) => console.error(`.. ${line}`);

async function measure(app, name, path) {
  await chooseFile(app, path);
  const size = await app.session.evaluate(loadBytes);
  const pdfjs = await app.session.evaluate(pdfjsFirstPage);
  log(`${name}: PDF.js alone ${Math.round(pdfjs)} ms`);
  const first = await app.session.evaluate(showDocument);
  log(`${name}: first page ${Math.round(first.resolved)} ms, painted at ${Math.round(first.painted)} ms`);
  const pages = await app.session.executeScript(`return document.querySelectorAll('#pages .page').length;`);
  await sleep(1500);
  const afterOpen = webProcessMegabytes(app.display);
  const zoomIn = await app.session.evaluate(zoomTo, 1.5);
  const zoomBack = await app.session.evaluate(zoomTo, 'fit');
  await app.session.executeScript(`(${scrollStart})(arguments[0]);`, SCROLL_STEPS);
  let peak = 0;
  let scrolled = null;
  while (!scrolled) {
    await sleep(500);
    peak = Math.max(peak, webProcessMegabytes(app.display));
    scrolled = await app.session.executeScript('return window.scrolled;');
  }
  const afterScroll = webProcessMegabytes(app.display);
  log(`${name}: scrolled in ${scrolled.seconds.toFixed(1)} s, peak ${peak} MB`);
  await app.session.evaluate(`() => window.benchViewer.viewer.clearDocument()`);
  await sleep(1000);

  log(`${name}: zoom ${Math.round(zoomIn)} / ${Math.round(zoomBack)} ms; rendering every page at once`);
  await app.session.executeScript(`(${eagerStart})(arguments[0]);`, EAGER_TIME_LIMIT_MS);
  let eagerMemory = webProcessMegabytes(app.display);
  let stopped = '';
  for (;;) {
    await sleep(500);
    eagerMemory = Math.max(eagerMemory, webProcessMegabytes(app.display));
    const state = await app.session.executeScript('return window.eager.done;');
    if (state) break;
    if (eagerMemory > EAGER_MEMORY_CEILING_MB) {
      await app.session.executeScript('window.eager.stop = true;');
      stopped = ` (stopped at the ${EAGER_MEMORY_CEILING_MB} MB ceiling)`;
    }
  }
  const eager = await app.session.executeScript(
    'return { rendered: window.eager.rendered, elapsed: window.eager.elapsed, error: window.eager.error };',
  );
  await app.session.evaluate(eagerRelease);
  await sleep(1000);
  const seconds = (eager.elapsed / 1000).toFixed(1);
  const eagerText =
    eager.rendered === pages
      ? `${seconds} s, ${eagerMemory} MB`
      : `${eager.rendered}/${pages} pages in ${seconds} s, ${eagerMemory} MB${stopped || ' (time limit)'}`;
  return {
    name,
    size: `${(size / 1e6).toFixed(1)} MB`,
    pages,
    pdfjs: Math.round(pdfjs),
    first: `${Math.round(first.resolved)} / ${Math.round(first.painted)}`,
    zoom: `${Math.round(zoomIn)} / ${Math.round(zoomBack)}`,
    afterOpen,
    afterScroll,
    peak,
    scroll: `${scrolled.steps} steps, ${scrolled.rendered} canvases kept`,
    eager: eagerText + (eager.error ? ` error: ${eager.error}` : ''),
  };
}

// Each document in a program of its own, so that no document's memory lingers in the next one's.
async function measureInProgram(script, name, path) {
  const app = await launch({
    width: 1600,
    height: 1000,
    env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1', LANG: 'en_US.UTF-8' },
  });
  try {
    await app.session.setTimeouts({ script: 600000 });
    await app.session.executeScript(script);
    return await measure(app, name, path);
  } finally {
    await app.close();
  }
}

const folder = mkdtempSync(join(tmpdir(), 'vellumark-viewer-bench-'));
try {
  const documents = [
    ['1 page', 'one.pdf', () => textPagesPdf(1)],
    ['1000 pages', 'thousand.pdf', () => textPagesPdf(1000)],
    ['images', 'images.pdf', () => imagePagesPdf(50)],
  ];
  const only = process.argv[2] ? new Set(process.argv[2].split(',')) : null;
  const chosen = documents.filter(([, file]) => !only || only.has(file));
  for (const [, file, make] of chosen) writeFileSync(join(folder, file), await make());
  const script = await pageScript();
  const rows = [];
  for (const [name, file] of chosen) rows.push(await measureInProgram(script, name, join(folder, file)));
  if (only && !only.has('manual')) {
    // left out by choice
  } else if (existsSync(MANUAL)) rows.push(await measureInProgram(script, 'LaTeX manual', MANUAL));
  else console.log(`${MANUAL} is missing (Debian texlive-latex-base-doc): the manual is left out`);

  console.log(
    '\ntimes in ms, memory = web process resident MB; first page: showDocument until it resolves with the ' +
      'first page in place, and until the window has painted it',
  );
  console.table(
    rows.map((row) => ({
      document: row.name,
      size: row.size,
      pages: row.pages,
      'PDF.js load + page 1': row.pdfjs,
      'first page shown / painted': row.first,
      'zoom 150 % / fit': row.zoom,
      'MB opened': row.afterOpen,
      'MB after scrolling (peak)': `${row.afterScroll} (${row.peak})`,
      scrolling: row.scroll,
      'every page at once (before)': row.eager,
    })),
  );
} finally {
  rmSync(folder, { recursive: true, force: true });
}
