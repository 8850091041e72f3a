// The PDF renderer's worker: PDF.js's own worker, which starts itself on this worker's port, and
// an answer to every liveness ping from the page, so that the page can tell a worker that died
// from one that is busy. PDF.js passes over messages that are not addressed to it.
import 'pdfjs-dist/build/pdf.worker.mjs';
import { PING, PONG } from './worker-watch.js';

self.addEventListener('message', ({ data }) => {
  if (data?.[PING] !== undefined) self.postMessage({ [PONG]: data[PING] });
});
