// Prints what long-term validation adds to a signing, against the local OCSP responder, CRL
// server and time-stamping authority of the tests (testdata/revocation-server.js, tsa-server.js):
// the time of a time-stamped signing (B-T), of adding the validation data (B-LT: two OCSP
// exchanges and one CRL, fetched in parallel and checked) and of the document time-stamp (B-LTA),
// with the bytes each adds, as medians over the runs.
//   node bench/long-term-validation.bench.js [--runs=N]
import { fetchOverHttp, startRevocationServices } from '../testdata/revocation-server.js';
import { startTsa } from '../testdata/tsa-server.js';
import { addDocumentTimestamp, addLongTermValidation } from '../page/engine/ltv/index.js';
import { preparePdf } from '../page/engine/pdf/pdf-document.js';
import { signPdf } from '../page/engine/sign-pdf.js';
import { revocationSigner } from '../page/engine/testing/long-term-fixtures.js';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';

const runs = Math.max(1, Number(process.argv.find((a) => a.startsWith('--runs='))?.slice(7) ?? 7));
const median = (values) => values.toSorted((a, b) => a - b)[Math.floor(values.length / 2)];

const services = await startRevocationServices();
const { pki } = services;
const tsa = await startTsa({ certificate: await pki.der('tsa'), privateKeyPem: await pki.privateKeyPem('tsa') });
const signer = await revocationSigner(pki, 'signer');
const input = await textPdf(10);

const figures = { sign: [], lt: [], lta: [], ltBytes: [], ltaBytes: [] };
for (let run = 0; run <= runs; run += 1) {
  const prepared = await preparePdf(input);
  let started = performance.now();
  const { pdf } = await signPdf(prepared, signer, { timestamp: tsa.transport });
  const signed = performance.now() - started;
  started = performance.now();
  const lt = await addLongTermValidation(pdf, { fetchRevocation: fetchOverHttp, latest: true });
  const extended = performance.now() - started;
  if (lt.missing.length > 0) throw new Error(`validation data missing: ${JSON.stringify(lt.missing)}`);
  started = performance.now();
  const lta = await addDocumentTimestamp(lt.pdf, { timestamp: tsa.transport });
  const stamped = performance.now() - started;
  if (run === 0) continue; // warm-up
  figures.sign.push(signed);
  figures.lt.push(extended);
  figures.lta.push(stamped);
  figures.ltBytes.push(lt.pdf.length - pdf.length);
  figures.ltaBytes.push(lta.pdf.length - lt.pdf.length);
}
await services.close();
await tsa.close();

const ms = (values) => `${median(values).toFixed(0)} ms`;
console.log(`Long-term validation of a 10-page document, local services, median of ${runs} runs`);
console.log(`  signing with a time-stamp (B-T)      ${ms(figures.sign)}`);
console.log(`  + validation data (B-LT)             ${ms(figures.lt)}   +${median(figures.ltBytes)} bytes`);
console.log(`  + document time-stamp (B-LTA)        ${ms(figures.lta)}   +${median(figures.ltaBytes)} bytes`);
