// The network commands in the real program. The time-stamp relay carries the page's request to a
// local authority: programs built for automation take its address from
// VELLUMARK_AUTOMATION_TSA_URL. Usage events stay off (the harness sets VELLUMARK_NO_STATS).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { verifyTimestampToken } from '../page/engine/testing/openssl.js';
import { startTsa } from '../testdata/tsa-server.js';
import { requestTimestamp } from '../page/engine/cms/timestamp.js';
import { callCommand as call, launch } from './harness.js';

describe('the network commands of the program', () => {
  let tsa;
  let app;

  before(async () => {
    tsa = await startTsa();
    app = await launch({ env: { VELLUMARK_AUTOMATION_TSA_URL: tsa.url } });
  });
  after(async () => {
    await app?.close();
    await tsa?.close();
  });

  it('obtains a time-stamp token from the authority as raw bytes in the page', async () => {
    const signatureValue = globalThis.crypto.getRandomValues(new Uint8Array(256));
    const sent = [];
    const throughThePage = async (request) => {
      sent.push(request);
      const answer = await app.session.evaluate(call, 'timestamp', Array.from(request));
      assert.equal(answer.status, 200, answer.text);
      assert.equal(answer.type, 'application/octet-stream');
      return Uint8Array.from(answer.bytes);
    };

    const token = await requestTimestamp(signatureValue, throughThePage);

    await verifyTimestampToken({ token, data: signatureValue });
    assert.equal(tsa.hits, 1);
    assert.deepEqual(tsa.requests[0], sent[0]);
  });

  it('refuses requests before they reach the authority', async () => {
    const hitsBefore = tsa.hits;
    const cases = [
      ['{}', 'timestamp expects the request as a raw body'],
      [[0x31, 0x00], 'a time-stamp request is a DER SEQUENCE, but it starts with Some(31)'],
      [[0x30, ...new Array(256).fill(0)], 'a time-stamp request takes at most 256 bytes, got 257'],
    ];
    for (const [body, message] of cases) {
      const answer = await app.session.evaluate(call, 'timestamp', body);
      assert.equal(answer.status, 500, message);
      assert.equal(answer.text, message);
    }
    assert.equal(tsa.hits, hitsBefore);
  });

  it('accepts usage events and refuses unknown ones', async () => {
    const accepted = await app.session.evaluate(call, 'track', JSON.stringify({ event: 'signed' }));
    assert.deepEqual([accepted.status, accepted.text], [200, 'null']);
    const refused = await app.session.evaluate(call, 'track', JSON.stringify({ event: 'Signed' }));
    assert.deepEqual([refused.status, refused.text], [500, 'unknown usage event "Signed"']);
  });
});
