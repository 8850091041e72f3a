// Bad input to the real program's commands: malformed JSON, wrong types, missing and extra
// arguments, bodies over their limit, the wrong content type, and a few hundred calls in flight at
// once. Every call gets a clear failure (or, for arguments a command ignores, its normal answer),
// the program keeps working, and no file in its home changes.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { callCommand as call, launch } from './harness.js';

const COMMANDS = [
  'platform',
  'version',
  'track',
  'identities',
  'sign_signed_attributes',
  'timestamp',
  'newer_version',
  'pick_pdf',
  'read_pdf',
  'save_pdf',
  'open_file',
  'reveal_file',
  'open_website',
  'open_downloads',
  'open_install_guide',
];
const LIMIT = 1 << 20;
const notJson = (name) => `invalid arguments for command ${name}: the body is not JSON`;
const overLimit = (name, size) =>
  `invalid arguments for command ${name}: a JSON body of ${size} bytes is over the limit of ${LIMIT}`;

// Every file below a folder with its size and modification time.
function snapshot(folder) {
  const files = {};
  const visit = (path) => {
    for (const entry of readdirSync(path, { withFileTypes: true })) {
      const full = join(path, entry.name);
      if (entry.isDirectory()) visit(full);
      else {
        const { size, mtimeMs } = statSync(full);
        files[full] = `${size} ${mtimeMs}`;
      }
    }
  };
  visit(folder);
  return files;
}

// Many calls at once from the page, each answered with its status and text.
const callMany = `async (calls) => Promise.all(calls.map(async ([name, body, type]) => {
  const response = await fetch('ipc://localhost/' + name, { method: 'POST', headers: { 'Content-Type': type }, body });
  return [response.status, await response.text()];
}))`;

describe('bad input to the program’s commands', () => {
  let app;
  let home;
  let before_;

  before(async () => {
    home = mkdtempSync(join(tmpdir(), 'vellumark-bad-input-'));
    mkdirSync(join(home, 'documents'));
    writeFileSync(join(home, 'documents', 'contract.pdf'), '%PDF-1.7\n%%EOF\n');
    app = await launch({
      env: { HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config') },
    });
    before_ = snapshot(join(home, 'documents'));
  });
  after(async () => {
    await app?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it('refuses malformed JSON and bodies over the limit for every command before it runs', async () => {
    const large = JSON.stringify({ event: 'x'.repeat(LIMIT) });
    for (const name of COMMANDS) {
      const broken = await app.session.evaluate(call, name, '{"event": ');
      assert.deepEqual([broken.status, broken.text], [400, notJson(name)], name);
      const huge = await app.session.evaluate(call, name, large);
      assert.deepEqual([huge.status, huge.text], [400, overLimit(name, large.length)], name);
    }
  });

  it('answers wrong types, missing and extra arguments and the wrong content type clearly', async () => {
    const prefix = (name) => `invalid arguments for command ${name}: `;
    const cases = [
      ['track', '{}', 400, `${prefix('track')}missing key event`],
      ['track', '{"event": 5}', 400, `${prefix('track')}event must be a text`],
      ['track', '[]', 400, `${prefix('track')}expected a JSON object`],
      ['track', '"signed"', 400, `${prefix('track')}expected a JSON object`],
      ['track', [1, 2, 3], 400, `${prefix('track')}expected a JSON object`],
      ['track', '{"event": "no-such-event"}', 500, 'unknown usage event "no-such-event"'],
      ['track', '{"event": "signed", "extra": [1, 2]}', 200, 'null'],
      ['version', '{"extra": {"deep": [1, 2, 3]}}', 200, '"0.3.4"'],
      ['platform', [0, 255], 200, '"linux"'],
      ['sign_signed_attributes', '{}', 400, `${prefix('sign_signed_attributes')}missing key certificate`],
      [
        'sign_signed_attributes',
        '{"certificate": [48, 0]}',
        400,
        `${prefix('sign_signed_attributes')}missing key signedAttributes`,
      ],
      [
        'sign_signed_attributes',
        '{"certificate": "MAA=", "signedAttributes": []}',
        400,
        `${prefix('sign_signed_attributes')}certificate must be an array of bytes`,
      ],
      [
        'sign_signed_attributes',
        '{"certificate": [48, 256], "signedAttributes": []}',
        400,
        `${prefix('sign_signed_attributes')}certificate must be an array of bytes`,
      ],
      [
        'sign_signed_attributes',
        '{"certificate": [48, -1.5], "signedAttributes": []}',
        400,
        `${prefix('sign_signed_attributes')}certificate must be an array of bytes`,
      ],
      ['timestamp', '{}', 500, 'timestamp expects the request as a raw body'],
      ['timestamp', new Array(257).fill(0x30), 500, 'a time-stamp request takes at most 256 bytes, got 257'],
      ['timestamp', [], 500, 'a time-stamp request is a DER SEQUENCE, but it starts with None'],
      ['save_pdf', '{"pdf": [37, 80, 68, 70]}', 500, 'save_pdf expects the PDF as a raw body'],
      ['read_pdf', '{"path": "/etc/passwd"}', 500, 'no PDF was picked or dropped to read'],
      ['Version', '{}', 404, null],
      ['version/', '{}', 404, null],
      ['shell/no_such', '{}', 403, 'the shell command no_such is not allowed for this window'],
    ];
    for (const [name, body, status, text] of cases) {
      const answer = await app.session.evaluate(call, name, body);
      assert.equal(answer.status, status, `${name} ${JSON.stringify(body)}: ${answer.text}`);
      if (text !== null) assert.equal(answer.text, text, name);
      else assert.ok(answer.text.length > 0 && !/^\s*$/.test(answer.text), name);
    }
  });

  it('answers a few hundred calls in flight at once, every one of them', async () => {
    const kinds = [
      ['version', '{}', 'application/json', 200],
      ['track', '{"event": 1}', 'application/json', 400],
      ['sign_signed_attributes', '{"certificate": []}', 'application/json', 400],
      ['timestamp', '{}', 'application/json', 500],
      ['read_pdf', '{', 'application/json', 400],
      ['no_such_command', '{}', 'application/json', 404],
    ];
    const calls = Array.from({ length: 300 }, (_, index) => kinds[index % kinds.length]);
    const answers = await app.session.evaluate(
      callMany,
      calls.map(([name, body, type]) => [name, body, type]),
    );
    assert.equal(answers.length, calls.length);
    answers.forEach(([status, text], index) => {
      assert.equal(status, calls[index][3], `${calls[index][0]}: ${text}`);
      assert.ok(text.length > 0, calls[index][0]);
    });
  });

  it('still works afterwards and has touched no file', async () => {
    const version = await app.session.evaluate(call, 'version');
    assert.deepEqual([version.status, version.text], [200, '"0.3.4"']);
    const identities = await app.session.evaluate(call, 'identities');
    assert.equal(identities.status, 200, identities.text);
    assert.deepEqual(snapshot(join(home, 'documents')), before_);
    assert.equal(readFileSync(join(home, 'documents', 'contract.pdf'), 'latin1'), '%PDF-1.7\n%%EOF\n');
  });
});
