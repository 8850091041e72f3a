// The page's scripts, the PDF renderer's worker above all, run under a policy of their own: a
// worker takes its content security policy from its own answer, not from the page, and the
// worker parses PDFs from strangers. Here the real PDF.js worker, started from the app origin the
// way the viewer starts it, is asked to fetch a font from a server on 127.0.0.1: the server
// records no hit, while the same worker still opens the document and reads its pages.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import { launch } from './harness.js';

// Speaks PDF.js 4.10's worker protocol: GetDocRequest, GetPage, then the text content and the
// operator list of every page as streams. With useSystemFonts off and a font address given, the
// worker fetches the standard font Helvetica itself, from that address.
const openInWorker = `async (bytes, fontAddress) => {
  const worker = new Worker('app://localhost/pdf.worker.min.js', { type: 'module' });
  const messages = [];
  const waiters = [];
  worker.onmessage = ({ data }) => {
    messages.push(data);
    for (const waiter of waiters.splice(0)) waiter();
  };
  const failed = new Promise((_, reject) => { worker.onerror = (event) => reject(new Error('worker: ' + event.message)); });
  const next = async (matches) => {
    for (let round = 0; round < 200; round += 1) {
      const found = messages.find(matches);
      if (found) return found;
      await Promise.race([new Promise((resolve) => waiters.push(resolve)), new Promise((resolve) => setTimeout(resolve, 100)), failed]);
    }
    throw new Error('the worker did not answer: ' + JSON.stringify(messages).slice(0, 600));
  };
  try {
    await next((m) => m.action === 'ready');
    const data = new Uint8Array(bytes);
    worker.postMessage({ sourceName: 'main', targetName: 'worker', action: 'GetDocRequest', callbackId: 1, data: {
      docId: 'd0', apiVersion: '4.10.38', data, password: null, disableAutoFetch: false, rangeChunkSize: 65536,
      length: data.length, docBaseUrl: null, enableXfa: false,
      evaluatorOptions: { maxImageSize: -1, disableFontFace: false, ignoreErrors: true, isEvalSupported: true,
        isOffscreenCanvasSupported: false, isImageDecoderSupported: false, canvasMaxAreaInBytes: -1,
        fontExtraProperties: false, useSystemFonts: false, cMapUrl: null, standardFontDataUrl: fontAddress },
    } });
    await next((m) => m.callbackId === 1);
    worker.postMessage({ sourceName: 'd0', targetName: 'd0_worker', action: 'Ready', data: null });
    const doc = await next((m) => m.action === 'GetDoc' || m.action === 'DocException');
    if (doc.action !== 'GetDoc') throw new Error('DocException: ' + JSON.stringify(doc.data));
    const pages = [];
    for (let pageIndex = 0; pageIndex < doc.data.pdfInfo.numPages; pageIndex += 1) {
      const callbackId = 10 + pageIndex;
      worker.postMessage({ sourceName: 'd0', targetName: 'd0_worker', action: 'GetPage', callbackId, data: { pageIndex } });
      const page = await next((m) => m.callbackId === callbackId);
      const streamId = 100 + pageIndex;
      worker.postMessage({ sourceName: 'd0', targetName: 'd0_worker', action: 'GetTextContent', streamId,
        data: { pageIndex, includeMarkedContent: false, disableNormalization: false }, desiredSize: 1e9 });
      await next((m) => m.streamId === streamId && (m.stream === 3 || m.stream === 5));
      const text = messages.filter((m) => m.streamId === streamId && m.stream === 4)
        .flatMap((m) => m.chunk.items.map((item) => item.str)).join('');
      // What the renderer draws from: the page's operator list, its fonts sent as common objects.
      const listId = 200 + pageIndex;
      worker.postMessage({ sourceName: 'd0', targetName: 'd0_worker', action: 'GetOperatorList', streamId: listId,
        data: { pageIndex, intent: 2, cacheKey: '2', annotationStorage: null, modifiedIds: null }, desiredSize: 1e9 });
      await next((m) => m.streamId === listId && (m.stream === 3 || m.stream === 5));
      const operators = messages.filter((m) => m.streamId === listId && m.stream === 4)
        .reduce((count, m) => count + m.chunk.fnArray.length, 0);
      pages.push({ view: page.data?.view, text, operators });
    }
    const fonts = messages.filter((m) => m.action === 'commonobj' && m.data[1] === 'Font').length;
    return { numPages: doc.data.pdfInfo.numPages, pages, fonts };
  } finally {
    worker.terminate();
  }
}`;

// Run in a document opened at a script's address, which takes that answer's policy.
const tryEvalAndFetch = `async (address) => {
  let evaluated;
  try {
    evaluated = eval('6 * 7');
  } catch (error) {
    evaluated = error.name;
  }
  let fetched;
  try {
    fetched = (await fetch(address)).status;
  } catch (error) {
    fetched = error.name;
  }
  return { evaluated, fetched };
}`;

describe('the policy on the page’s scripts', () => {
  let app;
  let server;
  const hits = [];

  before(async () => {
    server = http.createServer((request, response) => {
      hits.push(request.url);
      response.end('');
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    app = await launch();
  });
  after(async () => {
    await app?.close();
    server?.close();
  });

  it('answers every script, the worker included, with a policy that allows no connection and no eval', async () => {
    const address = `http://127.0.0.1:${server.address().port}/from-a-script`;
    try {
      for (const path of ['app.js', 'pdf.worker.min.js']) {
        await app.session.navigate(`app://localhost/${path}`);
        assert.deepEqual(await app.session.evaluate(tryEvalAndFetch, address), {
          evaluated: 'EvalError',
          fetched: 'TypeError',
        });
      }
    } finally {
      await app.session.navigate('app://localhost/index.html');
    }
    assert.deepEqual(hits, []);
  });

  it('keeps the PDF.js worker from reaching 127.0.0.1 while it still reads the document', async () => {
    const pdf = await textPdf(2);
    const fontAddress = `http://127.0.0.1:${server.address().port}/fonts/`;
    const opened = await app.session.evaluate(openInWorker, Array.from(pdf), fontAddress);

    assert.equal(opened.numPages, 2);
    assert.deepEqual(
      opened.pages.map((page) => page.text),
      ['Page 1 of a test document', 'Page 2 of a test document'],
    );
    assert.deepEqual(opened.pages[0].view, [0, 0, 595.28, 841.89]);
    assert.ok(
      opened.pages.every((page) => page.operators > 0),
      JSON.stringify(opened.pages),
    );
    assert.ok(opened.fonts >= 1);
    assert.deepEqual(hits, []);
  });
});
