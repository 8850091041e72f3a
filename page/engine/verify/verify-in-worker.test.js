import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { certificateDer } from '../../../testdata/pki.js';
import { preparePdf } from '../pdf/pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import { textPdf } from '../testing/pdf-fixtures.js';
import { softwareSigner } from '../testing/software-signer.js';
import { createEngineClient } from '../worker/engine-client.js';
import { engineInThisThread } from '../testing/engine-in-this-thread.js';
import { verifySignatures } from './verify-signatures.js';

// The page verifies through the engine's worker, with the trust anchors as the host's trust_store
// command gives them (base64 DER); the reports must be those of the engine called directly.

let channel;
let engine;
before(() => {
  channel = engineInThisThread();
  engine = createEngineClient(channel.startEngine);
});
after(() => channel.close());

test('verifies through the worker as the engine does directly, anchors given as base64', async () => {
  const { pdf } = await signPdf(await preparePdf(await textPdf(2)), softwareSigner());
  const opened = await engine.preparePdf(pdf);
  const anchors = [Buffer.from(certificateDer('root')).toString('base64')];
  const now = new Date('2027-01-01T00:00:00Z');
  const remote = await engine.verifySignatures(opened, { anchors, certificates: [], now });
  assert.deepEqual(remote, await verifySignatures(pdf, { anchors: [certificateDer('root')], now }));
  assert.equal(remote[0].verdict, 'valid');
  assert.ok(remote[0].signingTime instanceof Date);
});
