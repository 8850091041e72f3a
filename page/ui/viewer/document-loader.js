import { mark } from '../timeline.js';

// Loading a document with PDF.js, each in a renderer worker of its own: the worker of the
// document shown before ends with it, and a worker that died takes nothing else with it. Every
// call to PDF.js for the document fails, rather than waiting forever, once its worker has died.
// A worker can be started ahead of the next document: fetching and running PDF.js's code takes
// a few hundred milliseconds that a person would otherwise wait for at every opening.

/**
 * `pdfjs` gives `getDocument` and `PDFWorker`; `startWorker()` starts a renderer worker;
 * `watch(worker)` answers its watch (`died`, `stop`; see worker-watch.js).
 */
export function createDocumentLoader({ pdfjs, startWorker, watch }) {
  let current = null;
  let ahead = null;

  function startWatched() {
    const worker = startWorker();
    return { worker, watch: watch(worker) };
  }

  /** Starts the worker of the next document now, unless one is waiting; one that dies waiting is ended. */
  function startAhead() {
    if (ahead !== null) return;
    const started = startWatched();
    ahead = started;
    started.watch.died.catch(() => {
      if (ahead !== started) return;
      ahead = null;
      started.watch.stop();
      started.worker.terminate();
    });
  }

  /** Ends a loaded document and its worker. A dead worker is not waited for: PDF.js would. */
  async function end({ task, worker, watch: watched }) {
    try {
      await Promise.race([task.destroy(), watched.died]);
    } catch {
      // The worker is ended below whatever PDF.js says.
    } finally {
      watched.stop();
      worker.terminate();
    }
  }

  /** Forgets the document loaded last and ends its worker. */
  async function close() {
    const open = current;
    current = null;
    if (open !== null) await end(open);
  }

  /** Starts loading `bytes` in the worker started ahead, or a new one; PDF.js gets a copy. */
  function load(bytes) {
    const { worker, watch: watched } = ahead ?? startWatched();
    ahead = null;
    const task = pdfjs.getDocument({
      data: bytes.slice(),
      isEvalSupported: false,
      worker: new pdfjs.PDFWorker({ port: worker }),
    });
    const guarded = (promise) => Promise.race([promise, watched.died]);
    const loading = guarded(task.promise).then((loaded) => {
      mark('pdf-loaded');
      const pages = Array.from({ length: loaded.numPages }, (_, index) => {
        const page = guarded(loaded.getPage(index + 1)).then((each) => ({
          getViewport: (options) => each.getViewport(options),
          render: (options) => guarded(each.render(options).promise),
        }));
        // Pages past a failure are never asked for; their failure is the same one.
        page.catch(() => {});
        return page;
      });
      return { numPages: loaded.numPages, pages };
    });
    // A loading nobody waits for any more fails unheard.
    loading.catch(() => {});
    return { loaded: { task, worker, watch: watched }, loading };
  }

  /**
   * Loads `bytes` and ends the document loaded before. Answers the number of pages and a promise
   * of each page, numbered from 0; a page has `getViewport` and `render` (which answers a
   * promise). Fails with PDF.js's error, or the worker's death.
   */
  async function open(bytes) {
    const started = load(bytes);
    const previous = current;
    current = started.loaded;
    if (previous !== null) end(previous);
    return started.loading;
  }

  return { open, close, startAhead };
}
