// A PDF renderer for the viewer's tests: a worker that answers liveness pings and can fail or
// fall silent, and a PDF.js whose loading tasks and pages a test settles by hand.
import { PING, PONG } from '../viewer/worker-watch.js';

/** A worker that answers pings while `alive`, and can fail or fall silent on request. */
export class FakeRendererWorker extends EventTarget {
  constructor() {
    super();
    this.alive = true;
    this.posted = [];
    this.terminated = false;
    // While set, answers wait in `queue` until `flush`, as they do while the page's thread is busy.
    this.holdAnswers = false;
    this.queue = [];
  }

  flush() {
    for (const data of this.queue.splice(0)) this.send(data);
  }

  postMessage(data) {
    this.posted.push(data);
    if (!this.alive || data?.[PING] === undefined) return;
    if (this.holdAnswers) this.queue.push({ [PONG]: data[PING] });
    else this.send({ [PONG]: data[PING] });
  }

  send(data) {
    this.dispatchEvent(Object.assign(new Event('message'), { data }));
  }

  fail(message) {
    this.dispatchEvent(Object.assign(new Event('error'), { message }));
  }

  terminate() {
    this.terminated = true;
    this.alive = false;
  }
}

/** What a promise has come to so far: "pending", "resolved", or the failure's message. */
export async function settled(promise) {
  let outcome = 'pending';
  promise.then(
    () => (outcome = 'resolved'),
    (error) => (outcome = error.message),
  );
  await new Promise((done) => setImmediate(done));
  return outcome;
}

/** A promise a test settles by hand. */
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

/**
 * A PDF.js with `getDocument` and `PDFWorker`. Each loading task is kept in `tasks` with the
 * options it was given; `tasks[i].load(pageCount)` ends its loading, and its destroy waits for
 * `tasks[i].destroyed.resolve()` unless `destroyAtOnce`.
 */
export function fakePdfjs({ destroyAtOnce = true } = {}) {
  const tasks = [];
  class PDFWorker {
    constructor({ port }) {
      this.port = port;
    }
  }
  function getDocument(options) {
    const loading = deferred();
    const destroyed = deferred();
    const task = {
      options,
      promise: loading.promise,
      destroyCalls: 0,
      destroyed,
      destroy() {
        task.destroyCalls += 1;
        loading.reject(new Error('Loading aborted'));
        if (destroyAtOnce) destroyed.resolve();
        return destroyed.promise;
      },
      load(pageCount) {
        loading.resolve({
          numPages: pageCount,
          getPage: (number) =>
            Promise.resolve({
              number,
              getViewport: ({ scale }) => ({ width: 600 * scale, height: 800 * scale, scale }),
              render: () => ({ promise: task.rendering.promise }),
            }),
        });
      },
      rendering: deferred(),
    };
    loading.promise.catch(() => {});
    tasks.push(task);
    return task;
  }
  return { tasks, getDocument, PDFWorker };
}
