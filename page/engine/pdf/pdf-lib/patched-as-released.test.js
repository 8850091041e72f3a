import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { before, describe, test } from 'node:test';
import fc from 'fast-check';
import { signPdf } from '../../sign-pdf.js';
import { mutatedInputs, PDF_TOKENS } from '../../testing/fuzz.js';
import { pdfSeeds } from '../../testing/fuzz-seeds.js';
import {
  croppedRotatedPdf,
  emptySignatureFieldsPdf,
  encryptedPdf,
  hybridPdf,
  inheritedResourcesPdf,
  objectStreamPdf,
  redefinedAfterEofPdf,
  signedFieldPdf,
  textPdf,
  updatedPdf,
} from '../../testing/pdf-fixtures.js';
import { softwareSigner } from '../../testing/software-signer.js';
import { countSignatures, preparePdf, prepareDocument } from '../pdf-document.js';
import { withPdfLibAsReleased } from './index.js';

// The patches change how fast pdf-lib reads and writes, never what: every document opens, counts
// and signs to the same bytes, or fails with the same error, on pdf-lib as released.

const SIGNED_AT = new Date('2027-03-05T09:30:00Z');
const MUTATED_INPUTS = 150;
const signer = softwareSigner();
const stamps = [{ pageIndex: 0, rect: [40, 40, 260, 96] }];

// Runs of digits between objects, where pdf-lib looks for the next object header at every byte:
// followed by nothing a header needs, by a header's rest, by white space and comments over lines,
// and by an object pdf-lib refuses, naming the line and column it counted.
const DIGIT_RUNS = [
  `${'0'.repeat(2000)}>`,
  `${'9'.repeat(400)} 0 obj`,
  `${'0'.repeat(1200)}${'7'.repeat(309)} 0 obj\n`,
  `${'1'.repeat(320)}\n% a comment\n 0 obj`,
  `${'0'.repeat(1500)}12 0 obj`,
  `${'5'.repeat(500)} 12\n\nob`,
  `${'8'.repeat(600)} 12 endobj`,
  `${'0'.repeat(1000)}> 99 0 obj << /A [ >> endobj\n`,
  `${'3'.repeat(900)} 4\n%\n 5 >\n98 0 obj\n<< /A [ >>\nendobj\n`,
];

function withTextAfterFirstObject(bytes, text) {
  const at = Buffer.from(bytes).indexOf('endobj\n') + 'endobj\n'.length;
  return Uint8Array.from([...bytes.subarray(0, at), ...Buffer.from(text, 'latin1'), ...bytes.subarray(at)]);
}

const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');

async function outcome(step) {
  try {
    const value = await step();
    return value instanceof Uint8Array ? digest(value) : value;
  } catch (error) {
    return `${error?.constructor?.name}: ${error?.message}`;
  }
}

// Everything the engine does with a document the program opens.
async function outcomes(bytes) {
  const prepared = await outcome(() => preparePdf(bytes));
  return {
    prepared,
    counted: await outcome(() => countSignatures(bytes)),
    signed: await outcome(async () => (await signPdf(bytes, signer, { signingTime: SIGNED_AT, stamps })).pdf),
    signedPrepared: await outcome(async () => {
      const handle = await prepareDocument(bytes);
      return (await signPdf(handle, signer, { signingTime: SIGNED_AT })).pdf;
    }),
  };
}

describe('pdf-lib with and without the patches', () => {
  let inputs;
  before(async () => {
    const fixtures = await Promise.all(
      [
        textPdf,
        croppedRotatedPdf,
        inheritedResourcesPdf,
        emptySignatureFieldsPdf,
        signedFieldPdf,
        updatedPdf,
        redefinedAfterEofPdf,
        hybridPdf,
        objectStreamPdf,
        encryptedPdf,
      ].map((make) => make()),
    );
    const seeds = await pdfSeeds();
    // The signed seed's /Contents, damaged, sends pdf-lib as released through its search for the
    // next object at every one of 32,768 digits: seconds per input, which the runs of digits
    // below show at a smaller size.
    const small = seeds.filter((seed) => seed.length < 16384);
    const mutated = fc.sample(mutatedInputs(small, PDF_TOKENS), { numRuns: MUTATED_INPUTS, seed: 20270305 });
    const withDigitRuns = DIGIT_RUNS.map((text) => withTextAfterFirstObject(fixtures[0], text));
    inputs = [...fixtures, ...seeds, ...mutated, ...withDigitRuns];
  });

  test('open, count and sign every fixture, fuzz seed, mutated seed and run of digits alike', async () => {
    const patched = [];
    for (const bytes of inputs) patched.push(await outcomes(bytes));
    const released = await withPdfLibAsReleased(async () => {
      const results = [];
      for (const bytes of inputs) results.push(await outcomes(bytes));
      return results;
    });
    patched.forEach((result, index) => assert.deepEqual(result, released[index], `input ${index}`));
    // The inputs reach both sides of the rule: documents that sign and documents refused.
    assert.ok(patched.some((result) => /^[0-9a-f]{64}$/.test(result.signed)));
    assert.ok(patched.some((result) => / /.test(result.prepared)));
  });
});
