// The host's command threads in the real program: many commands in flight from the page at once,
// finishing in every order, each answered rightly; and a time-stamp still waiting on its
// authority when the user quits, which must not hold the program's end back.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createTcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { attachedPrograms } from './attached-program.js';
import { buildVersion } from './harness.js';
import { launchProgram, makeIdentityHome, sleep } from './workflow-helpers.js';

// An authority that answers each request after a random pause with the request's bytes turned
// round, so that every answer can be matched with its request.
async function shufflingAuthority() {
  const server = createHttpServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      setTimeout(() => {
        response.setHeader('Content-Type', 'application/timestamp-reply');
        response.end(Buffer.concat(chunks).reverse());
      }, Math.random() * 40);
    });
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { url: `http://127.0.0.1:${server.address().port}/tsa`, close: () => server.close() };
}

// Sends `rounds` batches of commands from the page, all of a batch at once: time-stamps with
// different bodies, commands that fail at once in the host's workers, quick ones answered on
// the main thread, and identity listings. Answers what each got.
const commandStorm = `async (rounds, perRound) => {
  const call = async (name, body, headers = {}) => {
    const raw = body instanceof Uint8Array;
    const response = await fetch('ipc://localhost/' + name, {
      method: 'POST',
      headers: { 'Content-Type': raw ? 'application/octet-stream' : 'application/json', ...headers },
      body: raw ? body : JSON.stringify(body),
    });
    const bytes = new Uint8Array(await response.arrayBuffer());
    return { status: response.status, bytes: Array.from(bytes), text: new TextDecoder().decode(bytes) };
  };
  const outcomes = [];
  for (let round = 0; round < rounds; round++) {
    const batch = [];
    for (let i = 0; i < perRound; i++) {
      const n = round * perRound + i;
      const request = new Uint8Array([0x30, 4, n & 255, (n >> 8) & 255, 7, 9]);
      switch (n % 6) {
        case 0: batch.push(call('timestamp', request)); break;
        case 1: batch.push(call('read_pdf', {})); break;
        case 2: batch.push(call('save_pdf', new Uint8Array([37]), { 'x-signed-suffix': '-signed' })); break;
        case 3: batch.push(call('version', {})); break;
        case 4: batch.push(call('identities', {})); break;
        default: batch.push(call('timestamp', {}));
      }
    }
    outcomes.push(...(await Promise.all(batch)));
  }
  return outcomes;
}`;

describe('the host under many commands at once', () => {
  let fixture;
  let authority;
  let app;

  before(async () => {
    fixture = mkdtempSync(join(tmpdir(), 'vellumark-threads-'));
    authority = await shufflingAuthority();
    app = await launchProgram({ home: makeIdentityHome(join(fixture, 'home'), ['signer']), tsa: authority });
  });
  after(async () => {
    await app?.close();
    authority?.close();
    if (fixture) rmSync(fixture, { recursive: true, force: true });
  });

  it('answers every command rightly, whatever order their workers finish in', async () => {
    const rounds = 4;
    const perRound = 120;
    const outcomes = await app.session.evaluate(commandStorm, rounds, perRound);
    assert.equal(outcomes.length, rounds * perRound);
    outcomes.forEach((outcome, n) => {
      const request = [0x30, 4, n & 255, (n >> 8) & 255, 7, 9];
      const expected = [
        { status: 200, bytes: [...request].reverse() },
        { status: 500, text: 'no PDF was picked or dropped to read' },
        { status: 500, text: 'no PDF is open' },
        { status: 200, text: JSON.stringify(buildVersion()) },
        { status: 200 },
        { status: 500, text: 'timestamp expects the request as a raw body' },
      ][n % 6];
      assert.equal(outcome.status, expected.status, `command ${n}: ${outcome.text}`);
      if (expected.text) assert.equal(outcome.text, expected.text, `command ${n}`);
      if (expected.bytes) assert.deepEqual(outcome.bytes, expected.bytes, `command ${n}`);
      if (n % 6 === 4) assert.equal(JSON.parse(outcome.text).length, 1, `command ${n}`);
    });
    assert.equal(await app.session.title(), 'Vellumark', 'the page is still there');
  });
});

describe('quitting while a time-stamp waits on its authority', () => {
  let fixture;
  let silent;
  let programs;
  const connections = [];

  before(async () => {
    fixture = mkdtempSync(join(tmpdir(), 'vellumark-quit-'));
    // Takes connections and never answers, as an authority that has hung.
    silent = createTcpServer((socket) => connections.push(socket));
    silent.listen(0, '127.0.0.1');
    await once(silent, 'listening');
    programs = await attachedPrograms({
      env: {
        HOME: fixture,
        VELLUMARK_AUTOMATION_TSA_URL: `http://127.0.0.1:${silent.address().port}/tsa`,
      },
    });
  });
  after(async () => {
    await programs?.close();
    for (const socket of connections) socket.destroy();
    silent?.close();
    if (fixture) rmSync(fixture, { recursive: true, force: true });
  });

  it('ends at once and cleanly', async () => {
    const app = await programs.start({ LANG: 'en_GB.UTF-8' });
    await app.session.executeScript(`fetch('ipc://localhost/timestamp', {
      method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: new Uint8Array([0x30, 0]),
    });`);
    for (let attempt = 0; attempt < 100 && connections.length === 0; attempt++) await sleep(50);
    assert.equal(connections.length, 1, 'the time-stamp reached the authority');

    const window = app.mainWindow();
    app.xdotool('windowfocus', '--sync', window);
    app.xdotool('key', 'ctrl+q');
    // Past the program's grace period for its workers it would end at once with status 101.
    const ended = await Promise.race([app.exited, sleep(20000).then(() => 'still running')]);
    assert.deepEqual(ended, { code: 0, signal: null }, app.program.stderrText);
    assert.doesNotMatch(app.program.stderrText, /still running/);
  });
});
