// One measured process of the signing benchmark: runs preparePdf or signPdf
// (software signer, no time-stamp) on a file and prints the times and the
// peak memory above what the process held before reading the file. With
// --warm, the runs are timed after one unmeasured preparePdf and one
// unmeasured run of the operation, so that they show the engine once its code
// is compiled, as in a page that has already opened a document.
//   node bench/sign-pdf-worker.js prepare|sign FILE RUNS [--warm]
import { readFileSync } from 'node:fs';
import { preparePdf } from '../page/engine/pdf/pdf-document.js';
import { signPdf } from '../page/engine/sign-pdf.js';
import { softwareSigner } from '../page/engine/testing/software-signer.js';

// From /proc rather than getrusage: a spawned process inherits its parent's
// peak through fork and exec, which would show the benchmark's own memory.
const statusKilobytes = (field) => Number(readFileSync('/proc/self/status', 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm'))[1]);

const [operation, file, runs, warm] = process.argv.slice(2);
const signer = softwareSigner();
const baseline = statusKilobytes('VmRSS');
const bytes = new Uint8Array(readFileSync(file));
const perform = () => (operation === 'prepare' ? preparePdf(bytes) : signPdf(bytes, signer));
if (warm === '--warm') {
  await preparePdf(bytes);
  await perform();
}
const times = [];
for (let run = 0; run < Number(runs); run += 1) {
  const started = performance.now();
  await perform();
  times.push(performance.now() - started);
}
const peak = (statusKilobytes('VmHWM') - baseline) * 1024;
process.stdout.write(JSON.stringify({ times, peak }));
