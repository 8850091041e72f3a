// The document loader of the page: PDF.js in renderer workers of the page's own (served as
// pdf.worker.min.js), each watched for its death.
import { getDocument, PDFWorker } from 'pdfjs-dist';
import { createDocumentLoader } from './document-loader.js';
import { watchWorker } from './worker-watch.js';

export function rendererLoader(window) {
  const clock = {
    now: () => window.performance.now(),
    setInterval: (run, interval) => window.setInterval(run, interval),
    clearInterval: (timer) => window.clearInterval(timer),
  };
  return createDocumentLoader({
    pdfjs: { getDocument, PDFWorker },
    startWorker: () => new window.Worker('pdf.worker.min.js', { type: 'module' }),
    watch: (worker) => watchWorker(worker, clock),
  });
}
