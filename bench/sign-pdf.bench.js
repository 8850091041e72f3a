// Prints how fast the engine prepares and signs PDFs of five kinds, and how
// much memory it takes, beside poppler's pdfsig signing the same file with the
// same key and beside the floor of hashing and copying the file once.
//   node bench/sign-pdf.bench.js [runs]      (default 5 runs, medians shown)
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { preparePdf } from '../page/engine/pdf/pdf-document.js';
import { createNssDatabase, NSS_SIGNER } from '../page/engine/testing/pdf-nss-database.js';
import { documentClasses } from './sign-pdf-documents.js';

const runs = Math.max(5, Number(process.argv[2] ?? 5));
const worker = fileURLToPath(new URL('./sign-pdf-worker.js', import.meta.url));
const median = (values) => values.toSorted((a, b) => a - b)[Math.floor(values.length / 2)];
const megabytes = (bytes) => bytes / (1024 * 1024);

function measureEngine(operation, file) {
  const run = (...args) => JSON.parse(execFileSync(process.execPath, [worker, operation, file, ...args], { encoding: 'utf8' }));
  // A cold run in a process of its own gives the first-use time and the peak memory.
  const cold = run('1');
  const { times } = run(String(runs), '--warm');
  return { median: median(times), cold: cold.times[0], peak: cold.peak };
}

function measureCommand(command, args) {
  const times = [];
  let peak = 0;
  for (let run = 0; run < runs; run += 1) {
    const started = performance.now();
    const result = spawnSync('/usr/bin/time', ['-f', '%M', command, ...args], { encoding: 'utf8' });
    times.push(performance.now() - started);
    if (result.status !== 0) throw new Error(`${command} failed: ${result.stderr}`);
    peak = Math.max(peak, Number(result.stderr.trim().split('\n').at(-1)) * 1024);
  }
  return { median: median(times), peak };
}

const folder = mkdtempSync(join(tmpdir(), 'vellumark-bench-'));
try {
  const nss = await createNssDatabase(folder);
  const rows = [];
  for (const { name, make } of documentClasses) {
    process.stderr.write(`measuring ${name}…\n`);
    const original = join(folder, 'original.pdf');
    const prepared = join(folder, 'prepared.pdf');
    const bytes = await make();
    writeFileSync(original, bytes);
    const preparedBytes = await preparePdf(bytes);
    writeFileSync(prepared, preparedBytes);
    const prepare = measureEngine('prepare', original);
    const sign = measureEngine('sign', prepared);
    const pdfsig = measureCommand('pdfsig', [
      '-add-signature', '-nssdir', `sql:${nss}`, '-nick', NSS_SIGNER, '-digest', 'SHA256', prepared, join(folder, 'pdfsig.pdf'),
    ]);
    const floor = measureCommand('sh', ['-c', 'sha256sum "$1" >/dev/null && cp "$1" "$2"', 'floor', prepared, join(folder, 'copy.pdf')]);
    rows.push({ name, size: preparedBytes.length, prepare, sign, pdfsig, floor });
  }

  const header = [
    'document', 'MB', 'preparePdf ms (cold)', 'signPdf ms (cold)', 'pdfsig ms', 'floor ms', 'sign/pdfsig', 'sign/floor',
    'prepare peak MB (×size)', 'sign peak MB (×size)', 'pdfsig peak MB',
  ];
  const table = rows.map(({ name, size, prepare, sign, pdfsig, floor }) => [
    name,
    megabytes(size).toFixed(2),
    `${prepare.median.toFixed(0)} (${prepare.cold.toFixed(0)})`,
    `${sign.median.toFixed(0)} (${sign.cold.toFixed(0)})`,
    pdfsig.median.toFixed(0),
    floor.median.toFixed(0),
    (sign.median / pdfsig.median).toFixed(2),
    (sign.median / floor.median).toFixed(1),
    `${megabytes(prepare.peak).toFixed(0)} (${(prepare.peak / size).toFixed(1)})`,
    `${megabytes(sign.peak).toFixed(0)} (${(sign.peak / size).toFixed(1)})`,
    megabytes(pdfsig.peak).toFixed(0),
  ]);
  const widths = header.map((title, column) => Math.max(title.length, ...table.map((row) => row[column].length)));
  const line = (cells) => cells.map((cell, column) => (column === 0 ? cell.padEnd(widths[column]) : cell.padStart(widths[column]))).join('  ');
  console.log(`median of ${runs} runs. Engine: runs in one Node process after one unmeasured preparePdf and run (compiled`);
  console.log('code, as in a page that has opened a document); in parentheses the cold first run in a fresh process,');
  console.log('which also gives the peak memory above the idle process, input included. pdfsig and the floor');
  console.log('(sha256sum + cp) are timed with their process start.');
  console.log(line(header));
  for (const row of table) console.log(line(row));
} finally {
  rmSync(folder, { recursive: true, force: true });
}
