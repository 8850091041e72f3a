import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createFakeClock } from '../testing/fake-clock.js';
import { FakeRendererWorker, settled } from '../testing/fake-renderer.js';
import { watchWorker } from './worker-watch.js';

describe('telling that the renderer worker died', () => {
  const cases = [
    [
      'an error event kills it at once, with the worker error in the message',
      (worker) => worker.fail('RangeError: out of memory'),
      0,
      'the PDF renderer failed: RangeError: out of memory',
    ],
    [
      'an error without a message still names the renderer',
      (worker) => worker.fail(''),
      0,
      'the PDF renderer failed: its worker stopped with an error',
    ],
    [
      'an unreadable message kills it',
      (worker) => worker.dispatchEvent(new Event('messageerror')),
      0,
      'the PDF renderer sent a message that could not be read',
    ],
    [
      'a terminated worker is dead once it has been silent past the limit',
      (worker) => worker.terminate(),
      16000,
      'the PDF renderer stopped answering for 15 seconds',
    ],
    ['a silent worker is not dead before the limit', (worker) => worker.terminate(), 14000, 'pending'],
    ['a worker that answers pings lives on, however long', () => {}, 120000, 'pending'],
    [
      "a living worker whose answer waits behind the page's own long work lives on",
      (worker, clock) => {
        worker.holdAnswers = true;
        clock.advance(1000);
        worker.flush();
        clock.advance(1000);
        clock.jump(20000);
        // The late timer runs first; the answers waiting since before the block come right after.
        clock.advance(0);
        worker.flush();
      },
      5000,
      'pending',
    ],
    [
      'a worker busy for a while but talking again lives on',
      (worker, clock) => {
        worker.alive = false;
        clock.advance(10000);
        worker.send({ sourceName: 'worker', targetName: 'main', action: 'progress' });
        worker.alive = true;
      },
      30000,
      'pending',
    ],
  ];
  for (const [name, happen, later, expected] of cases) {
    it(name, async () => {
      const clock = createFakeClock();
      const worker = new FakeRendererWorker();
      const watch = watchWorker(worker, clock);
      happen(worker, clock);
      clock.advance(later);
      assert.equal(await settled(watch.died), expected);
      watch.stop();
    });
  }

  it('stops pinging and listening once stopped', async () => {
    const clock = createFakeClock();
    const worker = new FakeRendererWorker();
    const watch = watchWorker(worker, clock);
    clock.advance(3000);
    const pings = worker.posted.length;
    watch.stop();
    clock.advance(60000);
    worker.fail('late');
    assert.equal(worker.posted.length, pings);
    assert.equal(clock.pending, 0);
    assert.equal(await settled(watch.died), 'pending');
  });
});
