// One measured process of the signing benchmark: runs preparePdf or signPdf
// (software signer, no time-stamp) on a file and prints the times and the
// peak memory above what the process held before reading the file.
//   node bench/sign-pdf-worker.js prepare|sign FILE RUNS
import { readFileSync } from 'node:fs';
import { preparePdf } from '../page/engine/pdf-document.js';
import { signPdf } from '../page/engine/sign-pdf.js';
import { softwareSigner } from '../page/engine/testing/software-signer.js';

const [operation, file, runs] = process.argv.slice(2);
const signer = softwareSigner();
const baseline = process.memoryUsage().rss;
const bytes = new Uint8Array(readFileSync(file));
const times = [];
for (let run = 0; run < Number(runs); run += 1) {
  const started = performance.now();
  if (operation === 'prepare') await preparePdf(bytes);
  else await signPdf(bytes, signer);
  times.push(performance.now() - started);
}
const peak = process.resourceUsage().maxRSS * 1024 - baseline;
process.stdout.write(JSON.stringify({ times, peak }));
