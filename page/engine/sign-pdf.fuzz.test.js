import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import fc from 'fast-check';
import { readCrossReference } from './pdf/cross-reference.js';
import { countSignatures, loadPdf, prepareDocument } from './pdf/pdf-document.js';
import { signPdf } from './sign-pdf.js';
import { fuzzParameters, mutatedInputs, PDF_TOKENS, regressionInputs, withinRule } from './testing/fuzz.js';
import { pdfSeeds } from './testing/fuzz-seeds.js';
import { softwareSigner } from './testing/software-signer.js';

// Signing whatever the loader accepts: the result is a PDF the engine reads back with one more
// signature, or the engine's own refusal to sign. Its own output it must always read back.

const SIGNED_AT = new Date('2027-03-05T09:30:00Z');
let seeds;
let signer;
before(async () => {
  seeds = await pdfSeeds();
  signer = softwareSigner();
});

async function signIfLoadable(bytes) {
  let before;
  try {
    before = await countSignatures(bytes);
  } catch {
    return;
  }
  const { pdf } = await signPdf(bytes, signer, { signingTime: SIGNED_AT });
  await assert.doesNotReject(async () => {
    readCrossReference(pdf);
    await loadPdf(pdf);
  }, 'the signed PDF reads back');
  assert.equal(await countSignatures(pdf), before + 1);
}

// The program's way: the document kept from opening signs to exactly the bytes that a fresh
// reading of the prepared bytes signs to, twice over (the second time from a new reading).
async function signPreparedIfOpens(bytes) {
  let prepared;
  try {
    prepared = await prepareDocument(bytes);
  } catch {
    return;
  }
  const fresh = await outcomeOf(() => signPdf(prepared.copyBytes(), signer, { signingTime: SIGNED_AT }));
  assert.deepEqual(await outcomeOf(() => signPdf(prepared, signer, { signingTime: SIGNED_AT })), fresh);
  assert.deepEqual(await outcomeOf(() => signPdf(prepared, signer, { signingTime: SIGNED_AT })), fresh);
}

async function outcomeOf(signing) {
  try {
    return (await signing()).pdf;
  } catch (error) {
    return error;
  }
}

describe('signing mutated PDFs', () => {
  test('signs what the loader accepts, or refuses within the rule', async () => {
    await fc.assert(
      fc.asyncProperty(mutatedInputs(seeds, PDF_TOKENS), async (bytes) => {
        await withinRule('signPdf', () => signIfLoadable(bytes));
      }),
      fuzzParameters(60),
    );
  });

  test('signs a prepared document as it signs its prepared bytes', async () => {
    await fc.assert(
      fc.asyncProperty(mutatedInputs(seeds, PDF_TOKENS), async (bytes) => {
        await withinRule('signPdf of a prepared document', () => signPreparedIfOpens(bytes));
      }),
      fuzzParameters(30),
    );
  });

  test('replays every input that once broke it', async () => {
    for (const { name, bytes } of await regressionInputs('sign-pdf')) {
      await withinRule(name, () => signIfLoadable(bytes));
      await withinRule(name, () => signPreparedIfOpens(bytes));
    }
  });
});
