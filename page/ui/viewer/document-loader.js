// Loading a document with PDF.js, each in a renderer worker of its own: the worker of the
// document shown before ends with it, and a worker that died takes nothing else with it. Every
// call to PDF.js for the document fails, rather than waiting forever, once its worker has died.

/**
 * `pdfjs` gives `getDocument` and `PDFWorker`; `startWorker()` starts a renderer worker;
 * `watch(worker)` answers its watch (`died`, `stop`; see worker-watch.js).
 */
export function createDocumentLoader({ pdfjs, startWorker, watch }) {
  let current = null;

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

  /**
   * Loads `bytes` in a new worker, ending the document loaded before (PDF.js is given a copy, as
   * it takes over the buffer it gets). Answers the number of pages and a promise of each page,
   * numbered from 0; a page has `getViewport` and `render` (which answers a promise). Fails with
   * PDF.js's error, or the worker's death.
   */
  async function open(bytes) {
    const worker = startWorker();
    const watched = watch(worker);
    const task = pdfjs.getDocument({
      data: bytes.slice(),
      isEvalSupported: false,
      worker: new pdfjs.PDFWorker({ port: worker }),
    });
    const previous = current;
    current = { task, worker, watch: watched };
    if (previous !== null) end(previous);
    const guarded = (promise) => Promise.race([promise, watched.died]);
    const loaded = await guarded(task.promise);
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
  }

  return { open, close };
}
