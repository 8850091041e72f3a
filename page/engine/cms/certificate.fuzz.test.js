import { describe, test } from 'node:test';
import fc from 'fast-check';
import { readCertificate } from './certificate.js';
import { DER_TOKENS, fuzzParameters, mutatedInputs, regressionInputs, withinRule } from '../testing/fuzz.js';
import { certificateSeeds } from '../testing/fuzz-seeds.js';

// The certificate a store or token hands over is outside input too.

describe('reading mutated certificates', () => {
  test('reads or refuses every input within the rule', async () => {
    await fc.assert(
      fc.asyncProperty(mutatedInputs(certificateSeeds(), DER_TOKENS), async (der) => {
        await withinRule('readCertificate', () => readCertificate(der));
      }),
      fuzzParameters(400),
    );
  });

  test('replays every input that once broke it', async () => {
    for (const { name, bytes } of await regressionInputs('certificate')) {
      await withinRule(name, () => readCertificate(bytes));
    }
  });
});
