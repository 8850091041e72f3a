import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createFakeClock } from '../testing/fake-clock.js';
import { FakeRendererWorker, fakePdfjs, settled } from '../testing/fake-renderer.js';
import { createDocumentLoader } from './document-loader.js';
import { watchWorker } from './worker-watch.js';

function setUp(options) {
  const clock = createFakeClock();
  const pdfjs = fakePdfjs(options);
  const workers = [];
  const loader = createDocumentLoader({
    pdfjs,
    startWorker: () => {
      const worker = new FakeRendererWorker();
      workers.push(worker);
      return worker;
    },
    watch: (worker) => watchWorker(worker, clock),
  });
  return { clock, pdfjs, workers, loader };
}

describe('loading documents in renderer workers', () => {
  it('gives PDF.js a copy of the bytes, in a worker of its own, without run-time code', async () => {
    const { pdfjs, workers, loader } = setUp();
    const bytes = new Uint8Array([1, 2, 3]);
    const opening = loader.open(bytes);
    const { options } = pdfjs.tasks[0];
    assert.notEqual(options.data, bytes);
    assert.deepEqual([...options.data], [1, 2, 3]);
    assert.equal(options.isEvalSupported, false);
    assert.equal(options.worker.port, workers[0]);
    pdfjs.tasks[0].load(2);
    const { numPages, pages } = await opening;
    assert.equal(numPages, 2);
    assert.equal((await pages[1]).getViewport({ scale: 2 }).width, 1200);
  });

  it('ends the document loaded before, with its worker, when another opens', async () => {
    const { pdfjs, workers, loader } = setUp();
    const first = loader.open(new Uint8Array([1]));
    loader.open(new Uint8Array([2]));
    assert.equal(await settled(first), 'Loading aborted');
    assert.equal(pdfjs.tasks[0].destroyCalls, 1);
    await settled(pdfjs.tasks[0].destroyed.promise);
    assert.deepEqual(
      workers.map((worker) => worker.terminated),
      [true, false],
    );
  });

  const deaths = [
    ['an error in the worker', (worker) => worker.fail('boom'), 0, 'the PDF renderer failed: boom'],
    ['a terminated worker', (worker) => worker.terminate(), 20000, 'the PDF renderer stopped answering for 15 seconds'],
  ];
  for (const [name, kill, wait, message] of deaths) {
    it(`fails the opening on ${name}, ends it without waiting for PDF.js, and opens the next in a fresh worker`, async () => {
      // PDF.js waits for a dead worker's answer to end a document: its destroy never settles.
      const { clock, pdfjs, workers, loader } = setUp({ destroyAtOnce: false });
      const opening = loader.open(new Uint8Array([1]));
      kill(workers[0]);
      clock.advance(wait);
      assert.equal(await settled(opening), message);
      assert.equal(await settled(loader.close()), 'resolved');
      assert.equal(workers[0].terminated, true);

      const next = loader.open(new Uint8Array([2]));
      assert.equal(workers.length, 2);
      pdfjs.tasks[1].load(1);
      assert.equal((await next).numPages, 1);
    });
  }

  it('fails a page render under way when the worker dies after loading', async () => {
    const { pdfjs, workers, loader } = setUp();
    const opening = loader.open(new Uint8Array([1]));
    pdfjs.tasks[0].load(3);
    const page = await (await opening).pages[0];
    const rendering = page.render({});
    workers[0].fail('lost');
    assert.equal(await settled(rendering), 'the PDF renderer failed: lost');
  });

  describe('a worker started ahead of the next document', () => {
    it('takes the next opening, which starts no worker of its own, and only one waits at a time', async () => {
      const { pdfjs, workers, loader } = setUp();
      loader.startAhead();
      loader.startAhead();
      assert.equal(workers.length, 1);
      const opening = loader.open(new Uint8Array([1]));
      assert.equal(workers.length, 1);
      assert.equal(pdfjs.tasks[0].options.worker.port, workers[0]);
      pdfjs.tasks[0].load(1);
      assert.equal((await opening).numPages, 1);
      loader.open(new Uint8Array([2]));
      assert.equal(workers.length, 2);
    });

    it('is ended when it dies waiting, and the next opening starts a fresh worker', async () => {
      const { clock, pdfjs, workers, loader } = setUp();
      loader.startAhead();
      workers[0].terminate();
      clock.advance(20000);
      await settled(Promise.resolve());
      const opening = loader.open(new Uint8Array([1]));
      assert.equal(workers.length, 2);
      assert.equal(pdfjs.tasks[0].options.worker.port, workers[1]);
      pdfjs.tasks[0].load(1);
      assert.equal((await opening).numPages, 1);
    });

    it('is not ended by the document before it', async () => {
      const { pdfjs, workers, loader } = setUp();
      const first = loader.open(new Uint8Array([1]));
      pdfjs.tasks[0].load(1);
      await first;
      loader.startAhead();
      await loader.close();
      assert.deepEqual(
        workers.map((worker) => worker.terminated),
        [true, false],
      );
    });
  });
});
