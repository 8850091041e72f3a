// Saving a large signed PDF in the real program when it goes wrong for real: the program killed
// with SIGKILL at random moments of the save, and a disk that is full. The original and the file
// saved before stay whole, no temporary file outlives the next start, and the next start works.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PDFDocument } from 'pdf-lib';
import { otherToolSignedPdf, registerRgbImage, textPdf } from '../page/engine/testing/pdf-fixtures.js';
import { createNssDatabase } from '../page/engine/testing/pdf-nss-database.js';
import { attachedPrograms } from './attached-program.js';
import { callCommand } from './harness.js';
import { sleep, typePathInDialog, windowAppearing } from './workflow-helpers.js';

// A signed PDF of about 16 MB, most of it an image of random pixels that does not compress.
async function largeSignedPdf(nssFolder) {
  const document = await PDFDocument.create();
  document.addPage([595, 842]);
  registerRgbImage(document, 2300, 2300, randomBytes(2300 * 2300 * 3));
  return otherToolSignedPdf(nssFolder, await document.save({ useObjectStreams: false }));
}

// Starts a command from the page without waiting for it, since a dialog holds it open; its answer
// lands in window.outcomes under the key.
const startCommand = `(key, name, body, headers) => {
  window.outcomes ??= {};
  (${callCommand})(name, body, headers).then((answer) => { window.outcomes[key] = answer; });
}`;

// The document the page read last, with `tail` added: what the page hands the host to save.
const startSave = `(key, tail) => {
  const bytes = new Uint8Array(window.documentBytes.length + tail.length);
  bytes.set(window.documentBytes);
  bytes.set(new TextEncoder().encode(tail), window.documentBytes.length);
  window.outcomes ??= {};
  fetch('ipc://localhost/save_pdf', {
    method: 'POST',
    headers: { 'Content-Type': 'application/octet-stream', 'x-signed-suffix': '-signed' },
    body: bytes,
  }).then(async (response) => { window.outcomes[key] = { status: response.status, text: await response.text() }; });
}`;

const temporaryFiles = (folder) => readdirSync(folder).filter((name) => name.endsWith('.part'));

describe('a save that the program cannot finish', () => {
  let fixture;
  let programs;

  before(async () => {
    fixture = mkdtempSync(join(tmpdir(), 'vellumark-interrupted-'));
    programs = await attachedPrograms({
      env: {
        HOME: join(fixture, 'home'),
        XDG_CONFIG_HOME: join(fixture, 'home', '.config'),
        XDG_DATA_HOME: join(fixture, 'home', '.local', 'share'),
      },
    });
    mkdirSync(join(fixture, 'home'));
  });
  after(async () => {
    await programs?.close();
    if (fixture) {
      try {
        execFileSync('umount', [join(fixture, 'full')], { stdio: 'ignore' });
      } catch {
        // not mounted
      }
      rmSync(fixture, { recursive: true, force: true });
    }
  });

  async function outcome(app, key) {
    await app.session.waitFor(`window.outcomes && window.outcomes[${JSON.stringify(key)}]`, { timeout: 30000 });
    return app.session.executeScript(`return window.outcomes[${JSON.stringify(key)}];`);
  }

  // Starts the program and has its page read `document` as the page does: chosen in the real
  // open dialog, then read.
  async function startWith(document) {
    const app = await programs.start({ LANG: 'en_GB.UTF-8' });
    const before = app.visibleWindows();
    await app.session.executeScript(`(${startCommand})('pick', 'pick_pdf', '{}', {});`);
    await windowAppearing(app, before);
    await typePathInDialog(app, document);
    assert.equal((await outcome(app, 'pick')).status, 200);
    const length = await app.session.evaluate(`async () => {
      const response = await fetch('ipc://localhost/read_pdf', { method: 'POST', body: '{}' });
      window.documentBytes = new Uint8Array(await response.arrayBuffer());
      return window.documentBytes.length;
    }`);
    assert.equal(length, readFileSync(document).length);
    return app;
  }

  // Starts saving with `tail` added and accepts the proposed name, replacing the file there;
  // answers when the replacing was confirmed.
  async function saveOver(app, key, tail) {
    let before = app.visibleWindows();
    await app.session.executeScript(`(${startSave})(arguments[0], arguments[1]);`, key, tail);
    await windowAppearing(app, before);
    before = app.visibleWindows();
    app.xdotool('key', 'Return');
    // GTK asks before replacing a file; Return answers "Replace".
    const question = await windowAppearing(app, before);
    app.xdotool('key', 'Return');
    return { confirmed: Date.now(), question };
  }

  it('keeps the original and the earlier saved file whole when killed at any moment of saving', async () => {
    const folder = join(fixture, 'documents');
    mkdirSync(folder);
    const document = join(folder, 'deed.pdf');
    writeFileSync(document, await largeSignedPdf(await createNssDatabase(mkdtempSync(join(fixture, 'nss-')))));
    const original = readFileSync(document);
    const target = join(folder, 'deed-signed.pdf');
    writeFileSync(target, 'an earlier signed copy');

    // One save left to finish, to know how long a save takes here.
    let app = await startWith(document);
    // Watched closely, to learn when a save here writes its temporary file.
    const { confirmed, question } = await saveOver(app, 'first', '\n% first save\n');
    let writing = null;
    let askedAgain = false;
    for (let now = Date.now(); now - confirmed < 20000; now = Date.now()) {
      // A machine under load can show the question before it takes keys.
      if (writing === null && !askedAgain && now - confirmed > 3000) {
        askedAgain = true;
        if (app.visibleWindows().includes(question)) app.xdotool('key', 'Return');
      }
      const written = temporaryFiles(folder).length > 0;
      if (written && writing === null) writing = { from: now - confirmed, to: now - confirmed };
      else if (written) writing.to = now - confirmed;
      else if (writing !== null) break;
    }
    assert.ok(writing, 'the save wrote a temporary file');
    assert.equal((await outcome(app, 'first')).status, 200);
    let earlier = readFileSync(target);
    assert.ok(earlier.equals(Buffer.concat([original, Buffer.from('\n% first save\n')])));

    // Kills at random moments from a little before the writing to a little after it, until one
    // has fallen in the middle of it. A loaded machine moves the writing about, so the window
    // narrows after each miss: to later ones when the kill came before the writing, to earlier ones
    // when the save had already finished.
    const margin = 40;
    let [earliest, latest] = [writing.from - margin, writing.to + margin];
    let killedMidWrite = 0;
    for (let attempt = 1; attempt <= 25 && (attempt <= 5 || killedMidWrite === 0); attempt++) {
      if (attempt > 1) app = await startWith(document);
      // The next start has removed whatever the last killed save left.
      assert.deepEqual(temporaryFiles(folder), [], `before attempt ${attempt}`);
      const tail = `\n% attempt ${attempt}\n`;
      const { confirmed: accepted } = await saveOver(app, `attempt ${attempt}`, tail);
      const moment = earliest + Math.random() * (latest - earliest);
      await sleep(Math.max(0, accepted + moment - Date.now()));
      await app.kill();

      assert.ok(readFileSync(document).equals(original), `the original is whole after attempt ${attempt}`);
      const now = readFileSync(target);
      const attempted = Buffer.concat([original, Buffer.from(tail)]);
      assert.ok(now.equals(earlier) || now.equals(attempted), `the saved file is whole after attempt ${attempt}`);
      earlier = now;
      if (temporaryFiles(folder).length > 0) killedMidWrite += 1;
      else if (now.equals(attempted)) latest = Math.max(earliest + 20, moment);
      else earliest = Math.min(latest - 20, moment);
    }
    assert.ok(killedMidWrite > 0, 'no kill fell in the middle of writing');

    app = await startWith(document);
    assert.deepEqual(temporaryFiles(folder), []);
    assert.deepEqual(readdirSync(folder).sort(), ['deed-signed.pdf', 'deed.pdf']);
    await app.kill();
  });

  it('says which folder is full and leaves it as it was', async (t) => {
    const full = join(fixture, 'full');
    mkdirSync(full);
    try {
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', full], { stdio: 'ignore' });
    } catch {
      t.skip('this machine does not let the test mount a small file system');
      return;
    }
    const document = join(full, 'contract.pdf');
    writeFileSync(document, await textPdf(2));
    const original = readFileSync(document);

    const app = await startWith(document);
    const before = app.visibleWindows();
    const size = 3 << 20;
    await app.session.executeScript(
      `window.documentBytes = new Uint8Array(arguments[0]).fill(37); (${startSave})('full', '');`,
      size,
    );
    await windowAppearing(app, before);
    app.xdotool('key', 'Return');
    const answer = await outcome(app, 'full');
    assert.equal(answer.status, 500);
    assert.equal(
      answer.text,
      `writing ${join(full, 'contract-signed.pdf')} failed: there is no room left in ${full}: No space left on device`,
    );
    assert.deepEqual(readdirSync(full), ['contract.pdf']);
    assert.ok(readFileSync(document).equals(original));
    await app.kill();
  });
});
