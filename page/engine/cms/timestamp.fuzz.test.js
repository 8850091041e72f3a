import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import fc from 'fast-check';
import { buildTimestampRequest, checkTimestampResponse } from './timestamp.js';
import { DER_TOKENS, fuzzParameters, mutatedInputs, regressionInputs, withinRule } from '../testing/fuzz.js';
import { startTsa, tsaShapes } from '../../../testdata/tsa-server.js';

// The reply of a time-stamp server, for one fixed request: every reply the local authority can
// give, mutated. A reply is accepted only when it still answers that request.

const DIGEST = new Uint8Array(32).fill(0xab);
const NONCE = Uint8Array.of(0x41, 1, 2, 3, 4, 5, 6, 7);
const replies = [];

before(async () => {
  for (const shape of tsaShapes) {
    const tsa = await startTsa({ shape });
    try {
      replies.push(await tsa.transport(buildTimestampRequest(DIGEST, NONCE)));
    } finally {
      await tsa.close();
    }
  }
});

const check = (reply) => checkTimestampResponse(reply, DIGEST, NONCE);

describe('checking mutated time-stamp replies', () => {
  test('the recorded replies are the ones a client must take or refuse', async () => {
    const accepted = [];
    for (const [index, reply] of replies.entries()) {
      if ((await withinRule(tsaShapes[index], () => check(reply))).value) accepted.push(tsaShapes[index]);
    }
    assert.deepEqual(accepted, ['granted', 'grantedWithMods']);
  });

  test('takes or refuses every input within the rule', async () => {
    await fc.assert(
      fc.asyncProperty(mutatedInputs(replies, DER_TOKENS), async (reply) => {
        await withinRule('checkTimestampResponse', () => check(reply));
      }),
      fuzzParameters(400),
    );
  });

  test('replays every input that once broke it', async () => {
    for (const { name, bytes } of await regressionInputs('timestamp')) await withinRule(name, () => check(bytes));
  });
});
