// Runs the engine's fuzz targets for as long as asked, outside the test runner: counts the inputs,
// keeps each distinct fault (an escaping JavaScript error, an input over the time limit) in
// fuzz/findings/TARGET/, and reports the engine lines the run reached (V8 precise coverage).
//
//   node --expose-gc --max-old-space-size=1024 fuzz/page-targets.mjs TARGET SECONDS [SEED]
//   TARGET: cross-reference | pdf-document | sign-pdf | certificate | timestamp | verify-signatures

import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import inspector from 'node:inspector';
import { fileURLToPath } from 'node:url';
import fc from 'fast-check';
import { readCertificate } from '../page/engine/cms/certificate.js';
import { buildTimestampRequest, checkTimestampResponse } from '../page/engine/cms/timestamp.js';
import { readCrossReference } from '../page/engine/pdf/cross-reference.js';
import { countSignatures, loadPdf, preparePdf } from '../page/engine/pdf/pdf-document.js';
import { signPdf } from '../page/engine/sign-pdf.js';
import { DER_TOKENS, isOwnError, mutatedInputs, PDF_TOKENS, TIME_LIMIT_MS } from '../page/engine/testing/fuzz.js';
import { certificateSeeds, pdfSeeds } from '../page/engine/testing/fuzz-seeds.js';
import { verifierSeeds } from '../page/engine/testing/signature-documents.js';
import { softwareSigner } from '../page/engine/testing/software-signer.js';
import { verifySignatures } from '../page/engine/verify/verify-signatures.js';
import { certificateDer } from '../testdata/pki.js';
import { startTsa, tsaShapes } from '../testdata/tsa-server.js';

const DIGEST = new Uint8Array(32).fill(0xab);
const NONCE = Uint8Array.of(0x41, 1, 2, 3, 4, 5, 6, 7);

async function recordedReplies() {
  const replies = [];
  for (const shape of tsaShapes) {
    const tsa = await startTsa({ shape });
    try {
      replies.push(await tsa.transport(buildTimestampRequest(DIGEST, NONCE)));
    } finally {
      await tsa.close();
    }
  }
  return replies;
}

async function signedSeeds() {
  const tsa = await startTsa();
  try {
    return [...(await verifierSeeds(tsa.transport)), ...(await pdfSeeds())];
  } finally {
    await tsa.close();
  }
}

const signer = softwareSigner();
const targets = {
  'cross-reference': {
    seeds: pdfSeeds,
    tokens: PDF_TOKENS,
    steps: [(bytes) => readCrossReference(bytes), (bytes) => loadPdf(bytes)],
    files: ['pdf/'],
  },
  'pdf-document': {
    seeds: pdfSeeds,
    tokens: PDF_TOKENS,
    steps: [async (bytes) => countSignatures(await preparePdf(bytes)), (bytes) => countSignatures(bytes)],
    files: ['pdf/'],
  },
  'sign-pdf': {
    seeds: pdfSeeds,
    tokens: PDF_TOKENS,
    steps: [
      async (bytes) => {
        try {
          await loadPdf(bytes);
        } catch {
          return;
        }
        const { pdf } = await signPdf(bytes, signer, { signingTime: new Date('2027-03-05T09:30:00Z') });
        await loadPdf(pdf);
      },
    ],
    files: ['pdf/', 'stamp/', 'cms/', 'sign-pdf.js'],
  },
  certificate: {
    seeds: certificateSeeds,
    tokens: DER_TOKENS,
    steps: [(der) => readCertificate(der)],
    files: ['cms/certificate.js', 'cms/x509.js', 'cms/der.js', 'cms/der-reader.js'],
  },
  'verify-signatures': {
    seeds: signedSeeds,
    tokens: PDF_TOKENS,
    // Verification never fails, whatever the input: any error at all is a finding.
    steps: [
      async (bytes) => {
        try {
          await verifySignatures(bytes, { anchors: [certificateDer('root')] });
        } catch (error) {
          throw new TypeError(`verifySignatures failed: ${error?.message}`);
        }
      },
    ],
    files: ['verify/', 'cms/algorithms.js', 'cms/der-reader.js', 'cms/signed-data.js', 'cms/x509.js'],
  },
  timestamp: {
    seeds: recordedReplies,
    tokens: DER_TOKENS,
    steps: [(reply) => checkTimestampResponse(reply, DIGEST, NONCE)],
    files: ['cms/timestamp.js', 'cms/der.js'],
  },
};

const [name, secondsText, seedText] = process.argv.slice(2);
const target = targets[name];
if (!target || !(Number(secondsText) > 0)) {
  console.error(`usage: fuzz/page-targets.mjs ${Object.keys(targets).join('|')} SECONDS [SEED]`);
  process.exit(2);
}

const engineFolder = fileURLToPath(new URL('../page/engine/', import.meta.url));
const session = new inspector.Session();
session.connect();
// The inspector's callbacks as promises: Debian 12's Node 18 has no node:inspector/promises.
const post = (method, parameters) =>
  new Promise((resolve, reject) =>
    session.post(method, parameters, (error, result) => (error ? reject(error) : resolve(result))),
  );
await post('Profiler.enable');
await post('Profiler.startPreciseCoverage', { callCount: false, detailed: true });

const findingsFolder = fileURLToPath(new URL(`findings/${name}/`, import.meta.url));
mkdirSync(findingsFolder, { recursive: true });
const seeds = await target.seeds();
const inputs = mutatedInputs(seeds, target.tokens);
const deadline = Date.now() + Number(secondsText) * 1000;
const findings = new Map();
let executions = 0;
let slowest = 0;
let largestHeap = 0;
let slowInputs = 0;
let seed = Number(seedText ?? Date.now() % 2 ** 31);
const firstSeed = seed;

async function timed(step, bytes) {
  const started = performance.now();
  try {
    await step(bytes);
    return { elapsed: performance.now() - started };
  } catch (error) {
    return { elapsed: performance.now() - started, error };
  }
}

function keep(key, bytes) {
  if (findings.has(key)) {
    findings.get(key).count += 1;
    return;
  }
  const file = `${findingsFolder}${findings.size + 1}.bin`;
  writeFileSync(file, bytes);
  findings.set(key, { count: 1, file });
}

while (Date.now() < deadline) {
  for (const bytes of fc.sample(inputs, { numRuns: 200, seed })) {
    for (const step of target.steps) {
      const { elapsed, error } = await timed(step, bytes);
      if (error && !isOwnError(error)) {
        const frame = String(error?.stack).split('\n')[1]?.trim();
        keep(`${error?.name}: ${String(error?.message).slice(0, 100)} ${frame}`, bytes);
      }
      // A slow input counts only when it is slow twice: the machine is shared.
      if (elapsed > TIME_LIMIT_MS && (await timed(step, bytes)).elapsed > TIME_LIMIT_MS) {
        slowInputs += 1;
        keep(`over ${TIME_LIMIT_MS} ms (${slowInputs})`, bytes);
      }
      slowest = Math.max(slowest, elapsed);
      executions += 1;
    }
    if (executions % 1000 < target.steps.length) {
      globalThis.gc?.();
      largestHeap = Math.max(largestHeap, process.memoryUsage().heapUsed);
    }
  }
  seed += 1;
}

// Lines of the target's engine files (tests and test helpers aside) whose first token ran at least once.
const { result } = await post('Profiler.takePreciseCoverage');
let covered = 0;
let total = 0;
for (const script of result) {
  const path = script.url.startsWith('file://') ? fileURLToPath(script.url) : '';
  const inEngine = path.startsWith(engineFolder) && !path.includes('/testing/') && !path.endsWith('.test.js');
  if (!inEngine || !target.files.some((file) => path.slice(engineFolder.length).startsWith(file))) continue;
  const source = readFileSync(path, 'utf8');
  const counts = new Int32Array(source.length).fill(-1);
  for (const fn of script.functions) {
    for (const { count, startOffset, endOffset } of fn.ranges) {
      counts.fill(count, startOffset, Math.min(endOffset, source.length));
    }
  }
  let offset = 0;
  for (const line of source.split('\n')) {
    const indent = line.length - line.trimStart().length;
    const text = line.trim();
    if (text && !text.startsWith('//') && !text.startsWith('import ') && text !== '}' && text !== '});') {
      total += 1;
      if (counts[offset + indent] > 0) covered += 1;
    }
    offset += line.length + 1;
  }
}

console.log(
  JSON.stringify({
    target: name,
    seconds: Number(secondsText),
    firstSeed,
    executions,
    slowestMs: Math.round(slowest),
    largestHeapMB: Math.round(largestHeap / 2 ** 20),
    linesReached: `${covered}/${total}`,
    findings: [...findings].map(([key, { count, file }]) => ({ key, count, file })),
  }),
);
process.exit(0);
