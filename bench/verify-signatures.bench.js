// Prints how long verifying a document's signatures takes beside opening it, each run in a process
// of its own (cold, as the program's worker is for its first document): the 1221-page LaTeX
// manual signed by pdfsig, a 100-page document and a 50 MB scan signed by the engine.
//   node bench/verify-signatures.bench.js [--runs=N]
// Target: verification adds no more than a third to opening (verify/open ≤ 0.33).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { preparePdf } from '../page/engine/pdf/pdf-document.js';
import { signPdf } from '../page/engine/sign-pdf.js';
import { createNssDatabase } from '../page/engine/testing/pdf-nss-database.js';
import { softwareSigner } from '../page/engine/testing/software-signer.js';
import { documentClasses } from './large-documents-files.js';

const runs = Math.max(1, Number(process.argv.find((argument) => argument.startsWith('--runs='))?.slice(7) ?? 5));
const engineProcess = fileURLToPath(new URL('./verify-signatures-engine.js', import.meta.url));
const median = (values) => values.toSorted((a, b) => a - b)[Math.floor(values.length / 2)];
const make = (name) => documentClasses.find((document) => document.name === name).make;
const signedByEngine = (name) => async () =>
  (await signPdf(await preparePdf(await make(name)()), softwareSigner())).pdf;

const documents = [
  { name: 'LaTeX manual, signed by pdfsig', make: make('LaTeX manual, signed by pdfsig') },
  { name: '100 pages, signed', make: make('100 pages, signed') },
  { name: '50 MB of images, signed', make: signedByEngine('50 MB of images') },
];

const folder = mkdtempSync(join(tmpdir(), 'vellumark-verify-bench-'));
try {
  const nssFolder = await createNssDatabase(mkdtempSync(join(folder, 'nss-')));
  console.log(`verifying signatures beside opening, median of ${runs} cold runs (ms)`);
  console.log('document                          MB   open  verify  verify/open  verdicts');
  for (const { name, make: makeDocument } of documents) {
    const file = join(folder, 'document.pdf');
    const bytes = await makeDocument(nssFolder);
    writeFileSync(file, bytes);
    const results = [];
    for (let run = 0; run < runs; run += 1) {
      results.push(JSON.parse(execFileSync(process.execPath, [engineProcess, file], { encoding: 'utf8' })));
    }
    const open = median(results.map((result) => result.open));
    const verify = median(results.map((result) => result.verify));
    console.log(
      [
        name.padEnd(32),
        (bytes.length / 2 ** 20).toFixed(1).padStart(5),
        open.toFixed(0).padStart(6),
        verify.toFixed(0).padStart(7),
        (verify / open).toFixed(2).padStart(12),
        `  ${results[0].verdicts.join(', ')}`,
      ].join(''),
    );
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
