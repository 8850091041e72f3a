// One measured process of the verification benchmark: opens a document as the program does
// (preparePdf and countSignatures on the file's bytes), then verifies its signatures on the
// prepared bytes with the test root as the only trust anchor. Prints both times, cold.
//   node bench/verify-signatures-engine.js FILE
import { readFileSync } from 'node:fs';
import { countSignatures, preparePdf } from '../page/engine/pdf/pdf-document.js';
import { verifySignatures } from '../page/engine/verify/verify-signatures.js';
import { certificateDer } from '../testdata/pki.js';

const [file] = process.argv.slice(2);
const started = performance.now();
const prepared = await preparePdf(new Uint8Array(readFileSync(file)));
const count = await countSignatures(prepared);
const opened = performance.now();
const reports = await verifySignatures(prepared, { anchors: [certificateDer('root')] });
const verified = performance.now();
process.stdout.write(
  JSON.stringify({
    open: opened - started,
    verify: verified - opened,
    signatures: count,
    verdicts: reports.map((report) => report.verdict),
  }),
);
