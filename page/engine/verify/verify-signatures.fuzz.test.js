import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import fc from 'fast-check';
import { certificateDer } from '../../../testdata/pki.js';
import { startTsa } from '../../../testdata/tsa-server.js';
import { countSignatures } from '../pdf/pdf-document.js';
import { fuzzParameters, mutatedInputs, PDF_TOKENS, regressionInputs, withinRule } from '../testing/fuzz.js';
import { pdfSeeds } from '../testing/fuzz-seeds.js';
import { verifierSeeds } from '../testing/signature-documents.js';
import { verifySignatures } from './verify-signatures.js';

// Verifying whatever bytes arrive: never a failure of its own, always within the time and memory
// rule, and one report for every signature field the loader counts.

async function verifiesWithinRule(bytes) {
  const { error } = await withinRule('verifySignatures', async () => {
    const reports = await verifySignatures(bytes, { anchors: [certificateDer('root')] });
    let count;
    try {
      count = await countSignatures(bytes);
    } catch {
      return;
    }
    assert.equal(reports.length, count, 'one report per signature field');
  });
  if (error) throw error;
}

let seeds;
let tsa;
before(async () => {
  tsa = await startTsa();
  seeds = [...(await verifierSeeds(tsa.transport)), ...(await pdfSeeds())];
});
after(() => tsa.close());

describe('verifying mutated PDFs', () => {
  test('reports on every signature field and never fails', async () => {
    await fc.assert(fc.asyncProperty(mutatedInputs(seeds, PDF_TOKENS), verifiesWithinRule), fuzzParameters(60));
  });

  test('replays every input that once broke it', async () => {
    for (const { bytes } of await regressionInputs('verify-signatures')) await verifiesWithinRule(bytes);
  });
});
