// Prints how fast the engine opens and signs documents from one page to a 1000+-page LaTeX manual
// and a 50 MB scan, and how much memory it takes, beside native tools on the same file in the
// same run: poppler's pdfsig signing with the same key, qpdf rewriting the whole file without
// object streams, and the floor of hashing and copying the file once.
//   node bench/large-documents.bench.js [--runs=N] [--engine=FOLDER] [--only=NAME] [--no-program]
// --engine measures another checkout's page/engine in place of this one (for a before-and-after
// table); --only keeps the documents whose name contains NAME. Unless --no-program is given and
// when the debug build is there, the larger documents are also opened and signed in the real
// program (see large-documents-program.js).
// Targets, printed as ratios: opening no slower than qpdf's rewrite (open/qpdf ≤ 1), signing no
// slower than pdfsig (sign/pdfsig ≤ 1), peak memory under 3× the file's size plus a fixed base
// (the 1-page document's peak, printed in the heading).
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os, { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { existsSync } from 'node:fs';
import { programPath } from '../e2e/harness.js';
import { createNssDatabase, pdfsigSigningArguments } from '../page/engine/testing/pdf-nss-database.js';
import { documentClasses } from './large-documents-files.js';
import { measureInProgram } from './large-documents-program.js';

const option = (name, fallback) =>
  process.argv.find((argument) => argument.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const runs = Math.max(1, Number(option('runs', 3)));
const engineFolder = option('engine') && resolve(option('engine'));
const only = option('only', '');
const inProgram = !process.argv.includes('--no-program') && existsSync(programPath);
// Opened and signed in the program too: the documents where its responsiveness is at stake.
const PROGRAM_DOCUMENTS = ['1000 pages', '50 MB of images', 'LaTeX manual', 'LaTeX manual, signed by pdfsig'];

const engineProcess = fileURLToPath(new URL('./large-documents-engine.js', import.meta.url));
const median = (values) => values.toSorted((a, b) => a - b)[Math.floor(values.length / 2)];
const megabytes = (bytes) => bytes / (1024 * 1024);

// Each run in a process of its own: cold, as when the program opens its first document.
function measureEngine(file) {
  const results = [];
  for (let run = 0; run < runs; run += 1) {
    const args = [engineProcess, file, ...(engineFolder ? [engineFolder] : [])];
    results.push(JSON.parse(execFileSync(process.execPath, args, { encoding: 'utf8', maxBuffer: 1 << 20 })));
  }
  const medianOf = (key) => median(results.map((result) => result[key]));
  return {
    open: medianOf('open'),
    sign: medianOf('sign'),
    openProcessor: medianOf('openProcessor'),
    signProcessor: medianOf('signProcessor'),
    peak: Math.max(...results.map((result) => result.peak)),
  };
}

// Timed with its process start, as a user would run it; processor time and peak resident memory
// from time(1).
function measureCommand(command, args) {
  const times = [];
  const processor = [];
  let peak = 0;
  for (let run = 0; run < runs; run += 1) {
    const started = performance.now();
    const result = spawnSync('/usr/bin/time', ['-f', '%U %S %M', command, ...args], { encoding: 'utf8' });
    times.push(performance.now() - started);
    // qpdf exits 3 for warnings about a damaged input it still rewrote.
    if (result.status !== 0 && !(command === 'qpdf' && result.status === 3)) {
      throw new Error(`${command} failed: ${result.stderr}`);
    }
    const [user, system, kilobytes] = result.stderr.trim().split('\n').at(-1).split(' ').map(Number);
    processor.push((user + system) * 1000);
    peak = Math.max(peak, kilobytes * 1024);
  }
  return { time: median(times), processor: median(processor), peak };
}

function printTable(header, rows) {
  const widths = header.map((title, column) => Math.max(title.length, ...rows.map((row) => row[column].length)));
  const line = (cells) =>
    cells
      .map((cell, column) => (column === 0 ? cell.padEnd(widths[column]) : cell.padStart(widths[column])))
      .join('  ');
  console.log(line(header));
  for (const row of rows) console.log(line(row));
}

const folder = mkdtempSync(join(tmpdir(), 'vellumark-bench-'));
try {
  const nss = await createNssDatabase(folder);
  const measured = [];
  for (const { name, make } of documentClasses.filter((document) => document.name.includes(only))) {
    process.stderr.write(`measuring ${name}…\n`);
    const original = join(folder, `document-${measured.length}.pdf`);
    const bytes = await make(nss);
    writeFileSync(original, bytes);
    const engine = measureEngine(original);
    const pdfsig = measureCommand('pdfsig', pdfsigSigningArguments(nss, original, join(folder, 'pdfsig.pdf')));
    const qpdf = measureCommand('qpdf', ['--object-streams=disable', original, join(folder, 'qpdf.pdf')]);
    const floor = measureCommand('sh', [
      '-c',
      'sha256sum "$1" >/dev/null && cp "$1" "$2"',
      'floor',
      original,
      join(folder, 'copy.pdf'),
    ]);
    measured.push({ name, size: bytes.length, engine, pdfsig, qpdf, floor, path: original });
  }
  const program = inProgram
    ? await measureInProgram(measured.filter((row) => PROGRAM_DOCUMENTS.includes(row.name)))
    : new Map();

  const base = measured.find((row) => row.name === '1 page')?.engine.peak ?? 0;
  console.log(
    `Engine: ${engineFolder ?? 'this checkout'}, in Node ${process.version}; median of ${runs} runs, each cold in a`,
  );
  console.log('process of its own (open = read the file + prepareDocument; sign = signPdf on the prepared document,');
  console.log('one stamp, software key, no time-stamp). Native tools timed with their process start.');
  console.log(
    `Times in ms, memory in MB. Memory base (the 1-page document's engine peak): ${megabytes(base).toFixed(0)} MB.`,
  );
  console.log('Ratios: open/qpdf and sign/pdfsig meet their targets at ≤ 1; memory target: (peak-base)/size ≤ 3.');
  console.log(
    `Machine: ${os.cpus().length} cores, load average ${os
      .loadavg()
      .map((load) => load.toFixed(1))
      .join(' ')} at the end`,
  );
  console.log('(shared with other work: wall times include waiting for a core, so processor times are shown too).');
  console.log('\nWall time:');
  printTable(
    ['document', 'MB', 'open', 'sign', 'qpdf', 'pdfsig', 'floor', 'open/qpdf', 'sign/pdfsig'],
    measured.map(({ name, size, engine, pdfsig, qpdf, floor }) => [
      name,
      megabytes(size).toFixed(2),
      engine.open.toFixed(0),
      engine.sign.toFixed(0),
      qpdf.time.toFixed(0),
      pdfsig.time.toFixed(0),
      floor.time.toFixed(0),
      (engine.open / qpdf.time).toFixed(2),
      (engine.sign / pdfsig.time).toFixed(2),
    ]),
  );
  console.log('\nProcessor time (user + system, all threads) and memory:');
  printTable(
    [
      'document',
      'open',
      'sign',
      'qpdf',
      'pdfsig',
      'open/qpdf',
      'sign/pdfsig',
      'peak',
      'pdfsig peak',
      '(peak-base)/size',
    ],
    measured.map(({ name, size, engine, pdfsig, qpdf }) => [
      name,
      engine.openProcessor.toFixed(0),
      engine.signProcessor.toFixed(0),
      qpdf.processor.toFixed(0),
      pdfsig.processor.toFixed(0),
      (engine.openProcessor / qpdf.processor).toFixed(2),
      (engine.signProcessor / pdfsig.processor).toFixed(2),
      megabytes(engine.peak).toFixed(0),
      megabytes(pdfsig.peak).toFixed(0),
      ((engine.peak - base) / size).toFixed(2),
    ]),
  );
  if (program.size > 0) {
    console.log(
      '\nIn the program (debug build, WebKitGTK under Xvfb, one run; open = open dialog confirmed → first page',
    );
    console.log(
      'painted; sign = sign button → save dialog on screen, time-stamp from a loopback authority; longest task =',
    );
    console.log(
      "longest time the page's main thread did not answer, target ≤ 100 ms, as seen and (in parentheses) by the",
    );
    console.log(
      'processor time that thread used meanwhile, which a shared machine does not stretch; scrolled = the wheel',
    );
    console.log('moved the pages while signing; peak = web process resident memory, pages and workers included):');
    printTable(
      [
        'document',
        'open',
        'sign',
        'open/qpdf',
        'sign/pdfsig',
        'longest task opening',
        'longest task signing',
        'scrolled',
        'peak',
      ],
      measured
        .filter((row) => program.has(row.name))
        .map(({ name, qpdf, pdfsig }) => {
          const figures = program.get(name);
          return [
            name,
            figures.open.toFixed(0),
            figures.sign.toFixed(0),
            (figures.open / qpdf.time).toFixed(2),
            (figures.sign / pdfsig.time).toFixed(2),
            `${figures.openTask.wall.toFixed(0)} (${figures.openTask.processor.toFixed(0)})`,
            `${figures.signTask.wall.toFixed(0)} (${figures.signTask.processor.toFixed(0)})`,
            figures.scrolled ? 'yes' : 'no',
            megabytes(figures.peak).toFixed(0),
          ];
        }),
    );
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
