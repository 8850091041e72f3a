// One measured process of the large-documents benchmark: what the page's engine does for one
// document, cold, as the program does it: preparePdf on the file's bytes when it is opened, then
// signPdf on the prepared bytes (one default stamp, software signer, no time-stamp). Prints the
// two times and the peak memory above what the process held before reading the file.
//   node bench/large-documents-engine.js FILE [ENGINE_FOLDER]
// ENGINE_FOLDER (default page/engine of this checkout) lets the benchmark measure another
// checkout's engine in the same run, for a before-and-after table.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { softwareSigner } from '../page/engine/testing/software-signer.js';

// From /proc rather than getrusage: a spawned process inherits its parent's peak through fork
// and exec, which would show the benchmark's own memory.
const statusKilobytes = (field) =>
  Number(readFileSync('/proc/self/status', 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm'))[1]);

const [file, engineFolder] = process.argv.slice(2);
const engine = engineFolder ? pathToFileURL(`${engineFolder}/`) : new URL('../page/engine/', import.meta.url);
const { preparePdf } = await import(new URL('pdf/pdf-document.js', engine));
const { signPdf } = await import(new URL('sign-pdf.js', engine));
const signer = softwareSigner();

const baseline = statusKilobytes('VmRSS');
const started = performance.now();
const bytes = new Uint8Array(readFileSync(file));
const prepared = await preparePdf(bytes);
const opened = performance.now();
const { pdf } = await signPdf(prepared, signer);
const signed = performance.now();
const peak = (statusKilobytes('VmHWM') - baseline) * 1024;
process.stdout.write(JSON.stringify({ open: opened - started, sign: signed - opened, peak, output: pdf.length }));
