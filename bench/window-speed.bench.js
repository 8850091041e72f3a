// Prints what a person waits for in the real window, stage by stage, beside poppler's
// whole-process tools on the same files in the same run. A quick person opens each document
// through the open dialog, places one stamp by a click as soon as the first page is painted and
// presses "#sign" as soon as it may (once the document is prepared: "can sign"); the save dialog
// is cancelled. The ratio takes the later of the first page and "can sign", plus the signing.
// Beside it: `pdftoppm -r 96` of page 1 and
// `pdfsig -add-signature` with the same NSS identity. Also the web process's resident memory
// (its workers included) before any document and at its peak while opening and signing, and the
// longest wait of the page's main thread.
//
//   node bench/window-speed.bench.js [runs] [document names, comma-separated] [programs, comma-separated]
//   (after a build with automation, by default build/debug; the measure preset is the release
//   build with automation, e.g. build/measure/host/vellumark as the program)
//
// Stages come from the page's own marks (timeline.js) and are measured from the Return pressed
// in the open dialog, or from the press of "#sign"; a negative stage ran during the one before.
// Given several programs (builds with automation), all run at once, each under a display of its
// own, and take turns run by run, so that a machine shared with other work weighs on them alike.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { createNssDatabase, pdfsigSigningArguments } from '../page/engine/testing/pdf-nss-database.js';
import { otherToolSignedPdf } from '../page/engine/testing/pdf-fixtures.js';
import { imagePagesPdf, textPagesPdf } from '../page/engine/testing/pdf-pages.js';
import { startTsa } from '../testdata/tsa-server.js';
import {
  clickElement,
  clickOnPage,
  launchProgram,
  makeIdentityHome,
  readyToOpen,
  sleep,
  typePathInDialog,
} from '../e2e/workflow-helpers.js';
import { programPath } from '../e2e/harness.js';
import { webProcessKilobytes } from './program-processes.js';

const runs = Number(process.argv[2] ?? 3);
// An empty list measures every document.
const chosen = process.argv[3] ? process.argv[3].split(',') : null;
const programs = process.argv[4]?.split(',') ?? [programPath];
const LATEX = '/usr/share/doc/texlive-doc/latex/base';
const latex = (name) => () => {
  const path = join(LATEX, name);
  if (!existsSync(path)) throw new Error(`${path} is missing: apt-get install texlive-latex-base-doc`);
  return new Uint8Array(readFileSync(path));
};

const documents = [
  { name: '1 page', make: () => textPagesPdf(1, { objectStreams: false }) },
  { name: '33-page guide', make: latex('clsguide.pdf') },
  { name: '1000 pages', make: () => textPagesPdf(1000, { objectStreams: false }) },
  { name: '1221-page manual', make: latex('source2e.pdf') },
  { name: 'manual signed by pdfsig', make: (nss) => otherToolSignedPdf(nss, latex('source2e.pdf')()) },
  { name: '50 MB of images', make: () => imagePagesPdf(50) },
].filter(({ name }) => !chosen || chosen.includes(name));

const median = (values) => {
  const known = values.filter((value) => Number.isFinite(value)).toSorted((a, b) => a - b);
  return known.length === 0 ? NaN : known[Math.floor(known.length / 2)];
};
const ms = (value) => (Number.isFinite(value) ? String(Math.round(value)) : '–');

// The open stages: each from the mark (or moment) before it, but for the engine's preparation,
// which runs beside PDF.js from the read on. `firstPaint` and `accepted` are the bench's own;
// the rest are the page's marks.
const openStages = [
  ['dialog answer', 'accepted', 'picked'],
  ['read', 'picked', 'read'],
  ['prepare (beside what follows)', 'read', 'prepared'],
  ['PDF.js load (worker start incl.)', 'read', 'pdf-loaded'],
  ['first page object', 'pdf-loaded', 'first-page'],
  ['first render', 'first-page', 'first-rendered'],
  ['size the sheets', 'first-rendered', 'sized'],
  ['lay out', 'sized', 'laid-out'],
  ['paint', 'laid-out', 'firstPaint'],
];
const signStages = [
  ['wait for a frame', 'pressed', 'signing-painted'],
  ['CMS and PDF (engine)', null, null],
  ['key operation', 'key', 'key-done'],
  ['time-stamp', 'timestamp', 'timestamp-done'],
  // With long-term validation chosen, the extension runs here too.
  ['long-term step, frame before saving', 'signed', 'saving'],
  ['save dialog on screen', 'saving', 'dialog'],
];

// A beat on the page's main thread: the longest wait between beats is the longest task (wall
// time, which a loaded machine stretches). The first painted sheet is noted as it happens.
const installMonitor = `
  if (!window.benchMonitor) {
    window.benchMonitor = { longest: 0, firstPaint: null };
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      window.benchMonitor.longest = Math.max(window.benchMonitor.longest, now - last - 5);
      last = now;
    }, 5);
    new MutationObserver(() => {
      if (window.benchMonitor.firstPaint === null && document.querySelector('#pages .page canvas')) {
        requestAnimationFrame(() => setTimeout(() => {
          window.benchMonitor.firstPaint ??= performance.timeOrigin + performance.now();
        }, 0));
      }
    }).observe(document.getElementById('pages'), { childList: true, subtree: true });
  }
  window.benchMonitor.longest = 0;
  window.benchMonitor.firstPaint = null;
  performance.clearMarks();`;

const readMarks = `
  const marks = { firstPaint: window.benchMonitor.firstPaint, longest: window.benchMonitor.longest };
  for (const entry of performance.getEntriesByType('mark')) {
    if (entry.name.startsWith('vellumark:')) marks[entry.name.slice(10)] = performance.timeOrigin + entry.startTime;
  }
  return marks;`;

// How long a worker takes from its creation to its first answer, in the window: fetching and
// evaluating its code, as at the first opening of a document.
const workerStart = `
  const [script, message] = arguments;
  return new Promise((resolve) => {
    const started = performance.now();
    const worker = new Worker(script, { type: 'module' });
    worker.addEventListener('message', () => { resolve(performance.now() - started); worker.terminate(); }, { once: true });
    worker.postMessage(message);
  });`;

function newWindow(app, before) {
  return app.visibleWindows().find((window) => !before.includes(window));
}

async function waitForNewWindow(app, before, timeout) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const found = newWindow(app, before);
    if (found) return [found, Date.now()];
    if (Date.now() > deadline) throw new Error('no dialog appeared');
    await sleep(10);
  }
}

async function openOnce(app, path) {
  await app.session.executeScript(installMonitor);
  const before = app.visibleWindows();
  const empty = await app.session.executeScript(`return !document.getElementById('empty').hidden;`);
  await clickElement(app, empty ? '#open-empty' : '#open-again');
  const [dialog] = await waitForNewWindow(app, before, 15000);
  app.xdotool('windowfocus', '--sync', dialog);
  await sleep(300);
  const accepted = await typePathInDialog(app, path);
  await app.session.waitFor('window.benchMonitor.firstPaint', { timeout: 300000, interval: 20 });
  return { accepted, ...(await app.session.executeScript(readMarks)) };
}

// Places a stamp as soon as the first page is painted and signs once the program lets it: the
// document may still be in preparation. Answers the signing's marks and when preparing ended.
async function signOnce(app) {
  await clickOnPage(app, 0);
  await app.session.waitFor(`!document.getElementById('sign').disabled`, { timeout: 300000, interval: 20 });
  const { prepared } = await app.session.executeScript(readMarks);
  await app.session.executeScript(installMonitor);
  const before = app.visibleWindows();
  const pressed = await app.session.executeScript(
    `const at = performance.timeOrigin + performance.now(); document.getElementById('sign').click(); return at;`,
  );
  const [dialog, seen] = await waitForNewWindow(app, before, 300000);
  const marks = { pressed, dialog: seen, ...(await app.session.executeScript(readMarks)) };
  app.xdotool('windowfocus', '--sync', dialog);
  app.xdotool('key', 'Escape');
  await app.session.waitFor(`!document.getElementById('sign').disabled`, { timeout: 30000 });
  return { marks, prepared };
}

function stageFigures(stages, marks) {
  const figures = {};
  for (const [name, from, to] of stages) {
    if (from !== null) figures[name] = marks[to] - marks[from];
  }
  return figures;
}

function timed(command, args) {
  const started = performance.now();
  execFileSync(command, args, { stdio: 'ignore' });
  return performance.now() - started;
}

const folder = mkdtempSync(join(tmpdir(), 'vellumark-window-bench-'));
const tsa = await startTsa();
const apps = [];
const loads = [loadavg()[0]];
try {
  const home = makeIdentityHome(join(folder, 'home'), ['signer']);
  const nss = join(folder, 'nss');
  mkdirSync(nss);
  await createNssDatabase(nss);
  for (const document of documents) {
    const bytes = await document.make(nss);
    document.path = join(home, `${document.name.replace(/\W+/g, '-')}.pdf`);
    document.size = bytes.length;
    writeFileSync(document.path, bytes);
  }

  const measured = [];
  for (const program of programs) {
    const app = await launchProgram({ home, tsa, language: 'es_ES.UTF-8', width: 1400, height: 900, program });
    apps.push(app);
    await readyToOpen(app);
    measured.push({ program, app, rows: [], idle: [], workers: { renderer: [], engine: [] } });
  }
  await sleep(3000);
  for (let sample = 0; sample < 5; sample++) {
    for (const each of measured) each.idle.push(webProcessKilobytes(each.app.display) / 1024);
    await sleep(200);
  }
  for (let run = 0; run < runs; run++) {
    for (const { app, workers } of measured) {
      workers.renderer.push(await app.session.executeScript(workerStart, 'pdf.worker.min.js', { rendererPing: 0 }));
      // The engine's worker answers this once it holds its liveness lock (liveness.js).
      const hold = { 'hold-while-alive': `bench-${run}-${Date.now()}` };
      workers.engine.push(await app.session.executeScript(workerStart, 'engine.worker.js', hold));
    }
  }

  for (const document of documents) {
    process.stderr.write(`${document.name}…\n`);
    const peaks = measured.map(() => 0);
    const sampler = setInterval(() => {
      measured.forEach(({ app }, index) => {
        peaks[index] = Math.max(peaks[index], webProcessKilobytes(app.display) / 1024);
      });
    }, 100);
    const opens = measured.map(() => []);
    const signs = measured.map(() => []);
    try {
      for (let run = 0; run < runs; run++) {
        for (const [index, { app }] of measured.entries()) {
          const opened = await openOnce(app, document.path);
          const { marks, prepared } = await signOnce(app);
          opens[index].push({ ...opened, prepared });
          signs[index].push(marks);
          loads.push(loadavg()[0]);
        }
      }
    } finally {
      clearInterval(sampler);
    }
    const pdftoppm = [];
    const pdfsig = [];
    for (let run = 0; run < runs; run++) {
      pdftoppm.push(timed('pdftoppm', ['-r', '96', '-f', '1', '-l', '1', '-png', document.path, join(folder, 'page')]));
      rmSync(join(folder, 'signed.pdf'), { force: true });
      pdfsig.push(timed('pdfsig', pdfsigSigningArguments(nss, document.path, join(folder, 'signed.pdf'))));
    }
    for (const [index, each] of measured.entries()) {
      const openFigures = opens[index].map((marks) => stageFigures(openStages, marks));
      const signFigures = signs[index].map((marks) => {
        const figures = stageFigures(signStages, marks);
        const engine = marks.signed - marks['signing-painted'];
        figures['CMS and PDF (engine)'] = engine - (figures['key operation'] || 0) - (figures['time-stamp'] || 0);
        return figures;
      });
      each.rows.push({
        ...document,
        firstPage: median(opens[index].map((marks) => marks.firstPaint - marks.accepted)),
        fromDialog: median(opens[index].map((marks) => marks.firstPaint - marks.picked)),
        ready: median(opens[index].map((marks) => marks.prepared - marks.accepted)),
        sign: median(signs[index].map((marks) => marks.dialog - marks.pressed)),
        pdftoppm: median(pdftoppm),
        pdfsig: median(pdfsig),
        peak: peaks[index],
        openLongest: median(opens[index].map((marks) => marks.longest)),
        signLongest: median(signs[index].map((marks) => marks.longest)),
        open: Object.fromEntries(openStages.map(([name]) => [name, median(openFigures.map((one) => one[name]))])),
        signing: Object.fromEntries(signStages.map(([name]) => [name, median(signFigures.map((one) => one[name]))])),
      });
    }
  }

  console.log(
    `medians of ${runs} runs; load average ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)} on 2 cores`,
  );
  for (const { program, rows, idle, workers } of measured) {
    console.log('');
    console.log(`program: ${program}`);
    console.log(`web process before a document: ${Math.round(median(idle))} MB`);
    console.log(
      `worker start to first answer: renderer ${ms(median(workers.renderer))} ms, engine ${ms(median(workers.engine))} ms`,
    );
    console.log('');
    console.log(
      'document                 size     first page  from dialog  can sign  sign→save  poppler (pdftoppm + pdfsig)  ratio  peak MB  longest task open/sign',
    );
    for (const row of rows) {
      console.log(
        [
          row.name.padEnd(24),
          `${(row.size / 1048576).toFixed(1)} MB`.padEnd(8),
          ms(row.firstPage).padEnd(11),
          ms(row.fromDialog).padEnd(12),
          ms(row.ready).padEnd(9),
          ms(row.sign).padEnd(10),
          `${ms(row.pdftoppm)} + ${ms(row.pdfsig)}`.padEnd(28),
          ((Math.max(row.firstPage, row.ready) + row.sign) / (row.pdftoppm + row.pdfsig)).toFixed(1).padEnd(6),
          String(Math.round(row.peak)).padEnd(8),
          `${ms(row.openLongest)} / ${ms(row.signLongest)}`,
        ].join(' '),
      );
    }
    for (const [title, key, stages] of [
      ['opening, from Return in the open dialog (ms)', 'open', openStages],
      ['signing, from the press of the sign button (ms)', 'signing', signStages],
    ]) {
      console.log('');
      console.log(title);
      console.log(['stage'.padEnd(34), ...rows.map((row) => row.name.padStart(25))].join(''));
      for (const [name] of stages) {
        console.log([name.padEnd(34), ...rows.map((row) => ms(row[key][name]).padStart(25))].join(''));
      }
    }
  }
} finally {
  for (const app of apps) await app.close();
  await tsa.close();
  rmSync(folder, { recursive: true, force: true });
}
