// One measured process of the large-documents benchmark: what the page's engine does for one
// document, cold, as the program does it: prepareDocument on the file's bytes when it is opened,
// then signPdf on the prepared document (one default stamp, software signer, no
// time-stamp). Prints the two times, the processor time each took (all threads: on a shared
// machine the wall time also counts the waiting for a core) and the peak memory above what the
// process held before reading the file.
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
const { prepareDocument } = await import(new URL('pdf/pdf-document.js', engine));
const { signPdf } = await import(new URL('sign-pdf.js', engine));
const signer = softwareSigner();

const processorMilliseconds = () => {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
};

// The file's bytes stay in this function, as in the program, which keeps only the prepared ones.
async function open() {
  return prepareDocument(new Uint8Array(readFileSync(file)));
}

const baseline = statusKilobytes('VmRSS');
const [started, startedProcessor] = [performance.now(), processorMilliseconds()];
const prepared = await open();
const [opened, openedProcessor] = [performance.now(), processorMilliseconds()];
const { pdf } = await signPdf(prepared, signer);
const [signed, signedProcessor] = [performance.now(), processorMilliseconds()];
const peak = (statusKilobytes('VmHWM') - baseline) * 1024;
process.stdout.write(
  JSON.stringify({
    open: opened - started,
    sign: signed - opened,
    openProcessor: openedProcessor - startedProcessor,
    signProcessor: signedProcessor - openedProcessor,
    peak,
    output: pdf.length,
  }),
);
