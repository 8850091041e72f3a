import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, before, describe, test } from 'node:test';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { MessageChannel, Worker } from 'node:worker_threads';
import { startTsa } from '../../../testdata/tsa-server.js';
import { TimestampError } from '../cms/timestamp.js';
import { countSignatures, preparePdf } from '../pdf/pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import { signedFieldPdf, textPdf } from '../testing/pdf-fixtures.js';
import { softwareSigner } from '../testing/software-signer.js';
import { engineInThisThread } from '../testing/engine-in-this-thread.js';
import { createEngineClient } from './engine-client.js';

// The engine behind a message port, as the page runs it in a worker, must answer exactly as the
// engine called directly: the same bytes, the same failures of the same kinds. A worker that stops
// fails what it was doing, and the next call gets a new one.

const SIGNED_AT = new Date('2027-03-05T09:30:00Z');
const stamps = [{ pageIndex: 1, rect: [40, 40, 260, 96] }];
const STOPPED = /^the signing engine stopped: /;
const NOT_HELD = /^the signing engine no longer holds prepared document (\d+)$/;
const tick = () => new Promise((done) => setImmediate(done));

// Starts engines with `start`, writing down each release the client posts to one: the number of
// the engine (counted from 0 in the order they started) and the handle released.
function recordingReleases(start) {
  const released = [];
  let started = 0;
  const startEngine = () => {
    const engine = start();
    const number = started++;
    const post = engine.port.postMessage.bind(engine.port);
    engine.port.postMessage = (message, transfer) => {
      if (message.release !== undefined) released.push([number, message.release]);
      post(message, transfer);
    };
    return engine;
  };
  return { startEngine, released };
}

// The handle named by a refusal to sign a document released.
async function refusedHandle(signing) {
  let handle;
  await assert.rejects(signing, ({ message }) => {
    handle = Number(NOT_HELD.exec(message)?.[1]);
    return Number.isInteger(handle);
  });
  return handle;
}

// The engine in this thread, behind a channel, as long as the test runs.
const inThisThread = engineInThisThread();

// The engine in a worker thread of its own, which the test may end.
function startThread(workers, options = {}) {
  const channel = new MessageChannel();
  const worker = new Worker(new URL('../testing/engine-thread.js', import.meta.url), {
    workerData: { port: channel.port2, ...options },
    transferList: [channel.port2],
  });
  workers.push(worker);
  const stopped = new Promise((stop) => {
    worker.on('error', (error) => stop(error.message));
    worker.on('exit', () => stop('its worker ended'));
  });
  return { port: channel.port1, ready: once(worker, 'online'), stopped, stop: () => worker.terminate() };
}

describe('the engine behind a message port', () => {
  let engine;
  let input;
  let tsa;
  before(async () => {
    engine = createEngineClient(inThisThread.startEngine);
    input = await textPdf(2);
    tsa = await startTsa();
  });
  after(async () => {
    inThisThread.close();
    await tsa.close();
  });

  test('prepares and signs as the engine does, leaving the bytes it is given as they were', async () => {
    const given = input.slice();
    const prepared = await engine.preparePdf(given);
    assert.deepEqual(prepared.bytes, await preparePdf(input));
    assert.equal(prepared.signatures, 0);
    assert.deepEqual(given, input);
    const remote = await engine.signPdf(prepared, softwareSigner(), { signingTime: SIGNED_AT, stamps });
    const direct = await signPdf(prepared.bytes.slice(), softwareSigner(), { signingTime: SIGNED_AT, stamps });
    assert.deepEqual(remote, direct);
    assert.equal(await countSignatures(remote.pdf), 1);
    const signed = await engine.preparePdf(await signedFieldPdf());
    assert.equal(signed.signatures, 1);
  });

  test('prepares bytes handed over without a copy, leaving the given array empty', async () => {
    const given = input.slice();
    const prepared = await engine.preparePdf(given, { handOver: true });
    assert.equal(given.length, 0);
    assert.deepEqual(prepared.bytes, await preparePdf(input));
  });

  test('signs the document it prepared, whatever the page does to its copy', async () => {
    const prepared = await engine.preparePdf(input);
    const expected = await signPdf(prepared.bytes.slice(), softwareSigner(), { signingTime: SIGNED_AT });
    prepared.bytes.fill(0x20);
    assert.deepEqual(await engine.signPdf(prepared, softwareSigner(), { signingTime: SIGNED_AT }), expected);
  });

  test('keeps a document signable after others are prepared, until the page releases it, once', async () => {
    const recording = recordingReleases(inThisThread.startEngine);
    const held = createEngineClient(recording.startEngine);
    const first = await held.preparePdf(input);
    const second = await held.preparePdf(input);
    const signed = await held.signPdf(first, softwareSigner(), { signingTime: SIGNED_AT, stamps });
    assert.equal(await countSignatures(signed.pdf), 1);

    held.release(first);
    held.release(first);
    const handle = await refusedHandle(held.signPdf(first, softwareSigner(), { stamps }));
    assert.deepEqual(recording.released, [[0, handle]]);
    assert.equal(await countSignatures((await held.signPdf(second, softwareSigner(), { stamps })).pdf), 1);
  });

  test('holds a document released while it is being signed until the signing ends', async () => {
    const recording = recordingReleases(inThisThread.startEngine);
    const held = createEngineClient(recording.startEngine);
    const prepared = await held.preparePdf(input);
    const signer = softwareSigner();
    let signingAsked;
    const asked = new Promise((done) => {
      signingAsked = done;
    });
    let answer;
    const answered = new Promise((done) => {
      answer = done;
    });
    const waiting = {
      certificates: signer.certificates,
      sign: async (signedAttributes) => {
        signingAsked();
        await answered;
        return signer.sign(signedAttributes);
      },
    };
    const signing = held.signPdf(prepared, waiting, { signingTime: SIGNED_AT, stamps });
    await asked;
    held.release(prepared);
    await tick();
    assert.deepEqual(recording.released, []);
    answer();
    assert.equal(await countSignatures((await signing).pdf), 1);
    assert.equal(recording.released.length, 1);
  });

  test('lets go a document the page drops without releasing it, and not one it released', async () => {
    setFlagsFromString('--expose-gc');
    const collect = runInNewContext('gc');
    const recording = recordingReleases(inThisThread.startEngine);
    const held = createEngineClient(recording.startEngine);
    await held.preparePdf(input);
    held.release(await held.preparePdf(input));
    assert.equal(recording.released.length, 1);
    for (let attempt = 0; attempt < 50 && recording.released.length < 2; attempt++) {
      collect();
      await tick();
    }
    await tick();
    assert.equal(recording.released.length, 2);
    assert.notEqual(recording.released[0][1], recording.released[1][1]);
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

describe('an engine whose worker stops', () => {
  let input;
  let workers;
  before(async () => {
    input = await textPdf(2);
  });
  const endAll = () => Promise.all(workers.map((worker) => worker.terminate()));

  test('fails the signing under way, then signs the same document in a new worker', async () => {
    workers = [];
    const engine = createEngineClient(() => startThread(workers));
    const prepared = await engine.preparePdf(input);
    const signer = softwareSigner();
    const dying = {
      certificates: signer.certificates,
      sign: async () => {
        await workers[0].terminate();
        return new Promise(() => {});
      },
    };
    await assert.rejects(engine.signPdf(prepared, dying, { signingTime: SIGNED_AT }), {
      message: 'the signing engine stopped: its worker ended',
    });
    const signed = await engine.signPdf(prepared, signer, { signingTime: SIGNED_AT });
    assert.equal(workers.length, 2);
    assert.deepEqual(signed, await signPdf(prepared.bytes.slice(), softwareSigner(), { signingTime: SIGNED_AT }));
    await endAll();
  });

  test('releases a document handed to a new worker in that worker', async () => {
    workers = [];
    const recording = recordingReleases(() => startThread(workers));
    const engine = createEngineClient(recording.startEngine);
    const prepared = await engine.preparePdf(input);
    await workers[0].terminate();
    await tick();
    const signed = await engine.signPdf(prepared, softwareSigner(), { signingTime: SIGNED_AT, stamps });
    assert.equal(await countSignatures(signed.pdf), 1);
    assert.equal(workers.length, 2);

    engine.release(prepared);
    const handle = await refusedHandle(engine.signPdf(prepared, softwareSigner(), { stamps }));
    assert.deepEqual(recording.released, [[1, handle]]);
    await endAll();
  });

  test('starts a worker ahead, which the first call takes; one that stopped ahead is replaced', async () => {
    workers = [];
    const engine = createEngineClient(() => startThread(workers));
    engine.startAhead();
    engine.startAhead();
    assert.equal(workers.length, 1);
    await once(workers[0], 'online');
    assert.equal((await engine.preparePdf(input)).signatures, 0);
    assert.equal(workers.length, 1);

    await workers[0].terminate();
    await new Promise((done) => setImmediate(done));
    engine.startAhead();
    assert.equal(workers.length, 2);
    assert.equal((await engine.preparePdf(input)).signatures, 0);
    await endAll();
  });

  test('fails the opening under way, then opens in a new worker', async () => {
    workers = [];
    const engine = createEngineClient(() => startThread(workers));
    const opening = engine.preparePdf(input);
    await once(workers[0], 'online');
    await workers[0].terminate();
    await assert.rejects(opening, { message: STOPPED });
    assert.deepEqual((await engine.preparePdf(input)).bytes, await preparePdf(input));
    assert.equal(workers.length, 2);
    await endAll();
  });

  test('fails every call to a worker that fails as it loads, with its error', async () => {
    workers = [];
    const engine = createEngineClient(() => startThread(workers, { failAtLoad: 'the module did not load' }));
    await assert.rejects(engine.preparePdf(input), { message: 'the signing engine stopped: the module did not load' });
    await assert.rejects(engine.preparePdf(input), { message: 'the signing engine stopped: the module did not load' });
    assert.equal(workers.length, 2);
    await endAll();
  });

  test('fails the calls under way when a message from the worker cannot be read', async () => {
    workers = [];
    const ports = [];
    const engine = createEngineClient(() => {
      const started = startThread(workers);
      ports.push(started.port);
      return started;
    });
    const opening = engine.preparePdf(input);
    ports[0].dispatchEvent(new Event('messageerror'));
    await assert.rejects(opening, { message: 'the signing engine stopped: a message from it could not be read' });
    assert.equal((await engine.preparePdf(input)).signatures, 0);
    await endAll();
  });
});
