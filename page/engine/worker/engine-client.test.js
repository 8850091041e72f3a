import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { MessageChannel } from 'node:worker_threads';
import { startTsa } from '../../../testdata/tsa-server.js';
import { TimestampError } from '../cms/timestamp.js';
import { preparePdf } from '../pdf/pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import { textPdf } from '../testing/pdf-fixtures.js';
import { softwareSigner } from '../testing/software-signer.js';
import { createEngineClient } from './engine-client.js';
import { serveEngine } from './engine-worker.js';

// The engine behind a message port, as the page runs it in a worker, must answer exactly as the
// engine called directly: the same bytes, the same failures of the same kinds.

const SIGNED_AT = new Date('2027-03-05T09:30:00Z');
const stamps = [{ pageIndex: 1, rect: [40, 40, 260, 96] }];

describe('the engine behind a message port', () => {
  let channel;
  let engine;
  let input;
  let tsa;
  before(async () => {
    channel = new MessageChannel();
    serveEngine(channel.port2);
    engine = createEngineClient(channel.port1);
    input = await textPdf(2);
    tsa = await startTsa();
  });
  after(async () => {
    channel.port1.close();
    await tsa.close();
  });

  test('prepares, counts and signs as the engine does, leaving the bytes it is given as they were', async () => {
    const prepared = await engine.preparePdf(input);
    assert.deepEqual(prepared, await preparePdf(input));
    assert.equal(await engine.countSignatures(prepared), 0);
    const copy = prepared.slice();
    const remote = await engine.signPdf(prepared, softwareSigner(), { signingTime: SIGNED_AT, stamps });
    const direct = await signPdf(copy, softwareSigner(), { signingTime: SIGNED_AT, stamps });
    assert.deepEqual(remote, direct);
    assert.deepEqual(prepared, copy);
    assert.equal(await engine.countSignatures(remote.pdf), 1);
  });

  test('signs what the page holds when the page changed its prepared bytes', async () => {
    const prepared = await engine.preparePdf(input);
    const width = Buffer.from(prepared).indexOf('595.28');
    prepared.set(Buffer.from('595.27'), width);
    const { pdf } = await engine.signPdf(prepared, softwareSigner(), { signingTime: SIGNED_AT });
    assert.ok(Buffer.from(pdf).includes('595.27'));
  });

  test('runs the signer and the time-stamp transport on the page side', async () => {
    const signer = softwareSigner();
    const hitsBefore = tsa.hits;
    await engine.signPdf(await engine.preparePdf(input), signer, { timestamp: tsa.transport });
    assert.equal(signer.received.length, 1);
    assert.equal(tsa.hits, hitsBefore + 1);
  });

  const failures = [
    [
      'a host failure text from the signer, unchanged',
      () => ({ certificates: softwareSigner().certificates, sign: () => Promise.reject('the key is not available') }),
      {},
      (failure) => failure === 'the key is not available',
    ],
    [
      'a time-stamp failure as a TimestampError',
      () => softwareSigner(),
      { timestamp: () => Promise.reject('the authority did not answer') },
      (failure) => failure instanceof TimestampError && /the authority did not answer/.test(failure.message),
    ],
    [
      "the engine's own refusal with its message",
      () => softwareSigner(),
      { stamps: [{ pageIndex: 5, rect: [0, 0, 10, 10] }] },
      (failure) => failure instanceof Error && failure.message === 'stamp page index 5 is outside this 2-page PDF',
    ],
  ];
  for (const [what, makeSigner, options, check] of failures) {
    test(`rejects with ${what}`, async () => {
      const prepared = await engine.preparePdf(input);
      await assert.rejects(engine.signPdf(prepared, makeSigner(), options), check);
    });
  }
});
