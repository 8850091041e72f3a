// Signing identities and key operations in the real program: browser databases and a SoftHSM
// smart card in a home folder made by certstore/testing/make-nss-home.sh, the engine's own CMS
// builder asking the host to sign, and the host's PIN dialog answered from the keyboard.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { buildCms } from '../page/engine/cms/cms.js';
import { certificateDer } from '../testdata/pki.js';
import { callCommand, launch } from './harness.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Calls a host command from the page; fails with the host's text when the command does.
async function callHost(session, name, args) {
  const answer = await session.evaluate(callCommand, name, JSON.stringify(args));
  if (answer.status !== 200) throw new Error(answer.text);
  return JSON.parse(answer.text);
}

describe('signing identities in the program', () => {
  let app;
  let fixture;

  const windowName = (window) => {
    try {
      return app.xdotool('getwindowname', window);
    } catch {
      return ''; // gone since the search
    }
  };

  // The identities' chains as the host answers them, each certificate a Uint8Array.
  async function identities() {
    const chains = await callHost(app.session, 'identities', {});
    return chains.map((chain) => chain.map((certificate) => Uint8Array.from(certificate)));
  }

  // The engine builds the signed attributes for the chain and has the host sign them; buildCms
  // checks the signature against the certificate before it builds anything with it.
  function signWithHost(chain) {
    const signer = {
      certificates: chain,
      sign: async (signedAttributes) =>
        Uint8Array.from(
          await callHost(app.session, 'sign_signed_attributes', {
            certificate: Array.from(chain[0]),
            signedAttributes: Array.from(signedAttributes),
          }),
        ),
    };
    return buildCms(signer, new Uint8Array(32).fill(7));
  }

  // Waits for a window that was not there before, with the given title, and focuses it.
  async function dialogAppearing(before, title) {
    for (let attempt = 0; attempt < 150; attempt++) {
      const fresh = app.visibleWindows().filter((window) => !before.includes(window) && windowName(window) === title);
      if (fresh.length > 0) {
        await sleep(300);
        app.xdotool('windowfocus', '--sync', fresh[0]);
        return fresh[0];
      }
      await sleep(100);
    }
    assert.fail(`no window titled ${title} appeared`);
  }

  const chainOf = (list, der) => list.find((chain) => Buffer.from(chain[0]).equals(Buffer.from(der)));

  before(async () => {
    fixture = mkdtempSync(join(tmpdir(), 'vellumark-certificates-'));
    execFileSync(join(root, 'certstore', 'testing', 'make-nss-home.sh'), [fixture]);
    app = await launch({
      env: {
        HOME: join(fixture, 'home'),
        SOFTHSM2_CONF: join(fixture, 'softhsm', 'softhsm2.conf'),
        LANG: 'es_ES.UTF-8',
      },
    });
  });

  after(async () => {
    await app?.close();
    if (fixture) rmSync(fixture, { recursive: true, force: true });
  });

  it('lists every identity with a key once, with its chain, and two listings may overlap', async () => {
    const [list, again] = await Promise.all([identities(), identities()]);
    assert.deepEqual(again, list);
    const card = readFileSync(join(fixture, 'card.der'));
    assert.equal(list.length, 7);
    assert.deepEqual(
      chainOf(list, certificateDer('signer')),
      [certificateDer('signer'), certificateDer('intermediate'), certificateDer('root')].map((der) =>
        Uint8Array.from(der),
      ),
    );
    assert.equal(chainOf(list, certificateDer('issuer-no-cn')).length, 1);
    assert.equal(chainOf(list, card).length, 3);
    assert.equal(chainOf(list, certificateDer('tsa')), undefined);
  });

  it("signs the engine's signed attributes with the key of Chromium's database", async () => {
    const list = await identities();
    const cms = await signWithHost(chainOf(list, certificateDer('signer')));
    assert.ok(cms.length > 1000);
  });

  it("asks for the card's PIN in a dialog, and again after a wrong one", async () => {
    const chain = chainOf(await identities(), readFileSync(join(fixture, 'card.der')));
    const before = app.visibleWindows();
    const signing = signWithHost(chain);
    const first = await dialogAppearing(before, 'PIN necesario');
    app.xdotool('type', '--delay', '50', '0000');
    app.xdotool('key', 'Return');
    await dialogAppearing([...before, first], 'PIN necesario');
    app.xdotool('type', '--delay', '50', '1234');
    app.xdotool('key', 'Return');
    assert.ok((await signing).length > 1000);
  });

  it('ends the signing with its own text when the prompt is cancelled', async () => {
    const chain = chainOf(await identities(), certificateDer('expired'));
    const before = app.visibleWindows();
    const signing = signWithHost(chain);
    await dialogAppearing(before, 'PIN necesario');
    app.xdotool('key', 'Escape');
    await assert.rejects(signing, { message: 'the PIN prompt for Firefox primary was cancelled' });
  });
});
