import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import fc from 'fast-check';
import { readCrossReference } from './cross-reference.js';
import { loadPdf } from './pdf-document.js';
import { fuzzParameters, mutatedInputs, PDF_TOKENS, regressionInputs, withinRule } from '../testing/fuzz.js';
import { pdfSeeds } from '../testing/fuzz-seeds.js';

// The viewer's reading of cross-reference data, and its comparison with pdf-lib's, on damaged and
// doctored files: each refuses with its own message or reads the file, never with a fault.

let seeds;
before(async () => {
  seeds = await pdfSeeds();
});

describe('the cross-reference reader on mutated PDFs', () => {
  test('reads or refuses every input within the rule', async () => {
    await fc.assert(
      fc.asyncProperty(mutatedInputs(seeds, PDF_TOKENS), async (bytes) => {
        const { value } = await withinRule('readCrossReference', () => readCrossReference(bytes));
        if (value) assert.ok(Number.isInteger(value.offset) && value.entries instanceof Map);
      }),
      fuzzParameters(150),
    );
  });

  test('checks what pdf-lib loaded against it within the rule', async () => {
    await fc.assert(
      fc.asyncProperty(mutatedInputs(seeds, PDF_TOKENS), async (bytes) => {
        await withinRule('loadPdf', () => loadPdf(bytes));
      }),
      fuzzParameters(150),
    );
  });

  test('replays every input that once broke it', async () => {
    for (const { name, bytes } of await regressionInputs('cross-reference')) {
      await withinRule(name, () => readCrossReference(bytes));
      await withinRule(name, () => loadPdf(bytes));
    }
  });
});
