// Prints how long the real program takes from pressing "#sign" to its save dialog on screen, with a
// software identity of an NSS database and the local time-stamping authority, for a 1-page, a
// 1000-page and a ~50 MB image document; beside it, in the same run, poppler's
// `pdfsig -add-signature` on the same files with the same key.
//
//   node bench/signing-program.bench.js [runs]      (after a debug build; VELLUMARK_BINARY picks another)
//
// "of it, signing" is the page's part: from the press to the signed bytes going to the host.
// pdfsig cannot ask a time-stamping authority, so the authority's own round trip is measured
// apart and printed beside pdfsig's figure.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildTimestampRequest } from '../page/engine/cms/timestamp.js';
import { createNssDatabase, pdfsigSigningArguments } from '../page/engine/testing/pdf-nss-database.js';
import { startTsa } from '../testdata/tsa-server.js';
import {
  clickOnPage,
  launchProgram,
  makeIdentityHome,
  openThroughDialog,
  pagesShown,
  readyToOpen,
  windowAppearing,
} from '../e2e/workflow-helpers.js';
import { documentClasses } from './large-documents-files.js';

const runs = Number(process.argv[2] ?? 3);
// The hint the page shows once the signed bytes go to the save dialog.
const savingHint = 'Elige dónde guardar el PDF firmado.';
const median = (values) => values.toSorted((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

// Polls often for a new large window until the deadline; answers when it was first seen, or null.
function dialogSeen(app, before, deadline) {
  for (;;) {
    const fresh = app.visibleWindows().filter((window) => !before.includes(window));
    for (const window of fresh) {
      try {
        const size = app.xdotool('getwindowgeometry', '--shell', window);
        if (Number(size.match(/WIDTH=(\d+)/)[1]) > 150) return Date.now();
      } catch {
        // gone since the search
      }
    }
    if (Date.now() > deadline) return null;
  }
}

// The moment the save dialog showed, or the banner's text when signing failed instead.
async function dialogSeenOrFailure(app, before) {
  const deadline = Date.now() + 300000;
  while (Date.now() < deadline) {
    const seen = dialogSeen(app, before, Date.now() + 1000);
    if (seen !== null) return seen;
    const banner = await app.session.executeScript(
      `return document.getElementById('banner').hidden ? null : document.getElementById('banner').textContent;`,
    );
    if (banner !== null) return banner;
  }
  return 'the save dialog never appeared';
}

const folder = mkdtempSync(join(tmpdir(), 'vellumark-signing-bench-'));
const tsa = await startTsa();
let app;
try {
  const home = makeIdentityHome(join(folder, 'home'), ['signer']);
  const nss = join(folder, 'nss');
  mkdirSync(nss);
  await createNssDatabase(nss);
  const documents = [];
  for (const documentClass of documentClasses.slice(0, 3)) {
    const bytes = await documentClass.make();
    const path = join(home, `${documentClass.name.replace(/\W+/g, '-')}.pdf`);
    writeFileSync(path, bytes);
    documents.push({ name: documentClass.name, path, size: bytes.length });
  }

  const roundTrips = [];
  for (let run = 0; run < runs; run++) {
    const started = performance.now();
    await tsa.transport(buildTimestampRequest(new Uint8Array(32).fill(run), Uint8Array.of(1, run + 1)));
    roundTrips.push(performance.now() - started);
  }

  app = await launchProgram({ home, tsa, language: 'es_ES.UTF-8', width: 1600, height: 900 });
  await readyToOpen(app);
  const rows = [];
  for (const document of documents) {
    const opened = await app.session.executeScript(`return document.getElementById('empty').hidden;`);
    await openThroughDialog(app, document.path, opened ? '#open-again' : '#open-empty');
    await pagesShown(app, 1);
    await clickOnPage(app, 0);
    await app.session.waitFor(`!document.getElementById('sign').disabled`, { timeout: 60000 });

    const program = [];
    const signed = [];
    for (let run = 0; run < runs; run++) {
      const before = app.visibleWindows();
      const pressed = Date.now();
      // The page's own clock tells when the signed bytes were ready and the save was asked for.
      await app.session.executeScript(
        `
        const hint = document.getElementById('hint');
        window.signingFrom = performance.now();
        window.savingFrom = null;
        const watch = new MutationObserver(() => {
          if (hint.textContent === arguments[0]) {
            window.savingFrom = performance.now();
            watch.disconnect();
          }
        });
        watch.observe(hint, { childList: true, characterData: true, subtree: true });
        document.getElementById('sign').click();`,
        savingHint,
      );
      const seen = await dialogSeenOrFailure(app, before);
      if (typeof seen === 'string') throw new Error(`signing ${document.name} failed: ${seen}`);
      program.push(seen - pressed);
      signed.push(await app.session.executeScript(`return window.savingFrom - window.signingFrom;`));
      await windowAppearing(app, before);
      app.xdotool('key', 'Escape');
      await app.session.waitFor(`!document.getElementById('sign').disabled`, { timeout: 60000 });
    }

    const peer = [];
    for (let run = 0; run < runs; run++) {
      const output = join(folder, 'pdfsig-out.pdf');
      rmSync(output, { force: true });
      const started = performance.now();
      execFileSync('pdfsig', pdfsigSigningArguments(nss, document.path, output));
      peer.push(performance.now() - started);
    }
    rows.push({ ...document, program: median(program), signed: median(signed), peer: median(peer) });
    console.error(
      `${document.name}: program ${program.map(seconds).join(', ')}; pdfsig ${peer.map(seconds).join(', ')}`,
    );
  }

  const authority = median(roundTrips);
  console.log(`median of ${runs} runs; the local authority's round trip alone: ${seconds(authority)}`);
  console.log(
    'document          size      program (#sign → save dialog)   of it, signing   pdfsig -add-signature   ratio   ratio vs pdfsig + authority',
  );
  for (const row of rows) {
    console.log(
      [
        row.name.padEnd(17),
        `${(row.size / 1048576).toFixed(1)} MB`.padEnd(9),
        seconds(row.program).padEnd(31),
        seconds(row.signed).padEnd(16),
        seconds(row.peer).padEnd(23),
        `${(row.program / row.peer).toFixed(1)}×`.padEnd(7),
        `${(row.program / (row.peer + authority)).toFixed(1)}×`,
      ].join(' '),
    );
  }
} finally {
  await app?.close();
  await tsa.close();
  rmSync(folder, { recursive: true, force: true });
}
