import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { MessageChannel } from 'node:worker_threads';
import { countSignatures } from '../pdf/pdf-document.js';
import { textPdf } from '../testing/pdf-fixtures.js';
import { softwareSigner } from '../testing/software-signer.js';
import { serveEngine } from './engine-worker.js';

// The worker's side of the message port, spoken to as the page speaks to it: it keeps the
// documents it prepared under their request numbers for as long as the page has not released them,
// whatever it prepared since.

const SIGNED_AT = new Date('2027-03-05T09:30:00Z');
const stamps = [{ pageIndex: 0, rect: [40, 40, 260, 96] }];

describe('the engine worker', () => {
  let channel;
  let input;
  const signer = softwareSigner();
  let requests = 0;

  // Sends one request and answers the worker's calls for the key's signature until the answer.
  function ask(message) {
    const request = ++requests;
    return new Promise((resolve) => {
      const onMessage = async ({ data }) => {
        if (data.call !== undefined) {
          channel.port1.postMessage({ call: data.call, value: await signer.sign(data.argument) });
        } else if (data.request === request) {
          channel.port1.removeEventListener('message', onMessage);
          resolve(data);
        }
      };
      channel.port1.addEventListener('message', onMessage);
      channel.port1.postMessage({ request, ...message });
    });
  }
  const prepare = async () => (await ask({ operation: 'preparePdf', bytes: input.slice() })).value.handle;
  const sign = (handle) =>
    ask({ operation: 'signPdf', handle, certificates: signer.certificates, signingTime: SIGNED_AT, stamps });

  before(async () => {
    channel = new MessageChannel();
    serveEngine(channel.port2);
    input = await textPdf(1);
  });
  after(() => channel.port1.close());

  test('keeps every document it prepared signable until the page releases it', async () => {
    const first = await prepare();
    const second = await prepare();
    const reopened = (await ask({ operation: 'reopenPrepared', bytes: input.slice() })).value.handle;
    for (const handle of [first, second, reopened]) {
      const { value, failure } = await sign(handle);
      assert.equal(failure, undefined, `document ${handle}`);
      assert.equal(await countSignatures(value.pdf), 1);
    }

    channel.port1.postMessage({ release: first });
    assert.deepEqual((await sign(first)).failure, {
      kind: 'error',
      message: `the signing engine no longer holds prepared document ${first}`,
    });
    assert.deepEqual(
      (await ask({ operation: 'verifySignatures', handle: first, options: { anchors: [], certificates: [] } })).failure,
      { kind: 'error', message: `the signing engine no longer holds prepared document ${first}` },
    );
    for (const handle of [second, reopened]) assert.equal((await sign(handle)).failure, undefined);
  });
});
