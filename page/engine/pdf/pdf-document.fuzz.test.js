import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import fc from 'fast-check';
import { countSignatures, prepareDocument } from './pdf-document.js';
import { fuzzParameters, mutatedInputs, PDF_TOKENS, regressionInputs, withinRule } from '../testing/fuzz.js';
import { pdfSeeds } from '../testing/fuzz-seeds.js';

// Opening a document a stranger sent: what the viewer gets is either a PDF the engine reads back
// the same way, never a signed PDF rewritten, or the engine's own refusal.

let seeds;
before(async () => {
  seeds = await pdfSeeds();
});

async function openLikeThePage(bytes) {
  const prepared = await prepareDocument(bytes);
  const shown = prepared.copyBytes();
  let count;
  await assert.doesNotReject(async () => {
    count = await countSignatures(shown);
  }, 'the prepared PDF reads back');
  assert.equal(prepared.signatures, count, 'the signatures counted when opening are those of the prepared PDF');
  if (count > 0) assert.deepEqual(shown, bytes, 'a signed PDF is shown and signed as it is');
  return shown;
}

describe('opening mutated PDFs', () => {
  test('prepares and counts or refuses every input within the rule', async () => {
    await fc.assert(
      fc.asyncProperty(mutatedInputs(seeds, PDF_TOKENS), async (bytes) => {
        await withinRule('preparePdf', () => openLikeThePage(bytes));
        await withinRule('countSignatures', () => countSignatures(bytes));
      }),
      fuzzParameters(150),
    );
  });

  test('replays every input that once broke it', async () => {
    for (const { name, bytes } of await regressionInputs('pdf-document')) {
      await withinRule(name, () => openLikeThePage(bytes));
      await withinRule(name, () => countSignatures(bytes));
    }
  });
});
