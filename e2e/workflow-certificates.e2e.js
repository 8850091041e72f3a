// The certificate step of the program with the identities a person may have: none, only expired
// ones, several valid ones, and a smart card whose PIN is typed into the real PIN dialog; and the
// usage events the workflow sends, received by a local server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before, describe, it } from 'node:test';
import { createNssDatabase } from '../page/engine/testing/pdf-nss-database.js';
import { assertValidSignedPdf } from '../page/engine/testing/signed-pdf-checks.js';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import { startTsa } from '../testdata/tsa-server.js';
import {
  clickElement,
  clickOnPage,
  eventsArrived,
  launchProgram,
  makeIdentityHome,
  openThroughDialog,
  pagesShown,
  panel,
  sleep,
  startEventServer,
  windowAppearing,
  writeFiles,
} from './workflow-helpers.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

describe('choosing a certificate in the program', () => {
  let fixture;
  let app;
  let events;

  before(async () => {
    fixture = mkdtempSync(join(tmpdir(), 'vellumark-identities-'));
    events = await startEventServer();
  });
  afterEach(async () => {
    await app?.close();
    app = null;
    events.bodies.length = 0;
  });
  after(async () => {
    await events?.close();
    if (fixture) rmSync(fixture, { recursive: true, force: true });
  });

  // Usage events go to the local server: the launch's switch is removed.
  const sendingEvents = () => ({ VELLUMARK_AUTOMATION_EVENTS_URL: events.url, VELLUMARK_NO_STATS: undefined });

  it('shows the way to install a certificate when the home has none, and says so once', async () => {
    const home = join(fixture, 'empty');
    mkdirSync(home);
    app = await launchProgram({ home, env: sendingEvents() });
    await app.session.waitFor(`!document.getElementById('banner').hidden`);
    const shown = await panel(app);
    assert.deepEqual(shown.entries, [{ text: 'Ningún certificado', disabled: false, selected: true }]);
    assert.equal(shown.certificate, true);
    assert.equal(shown.installGuide, true);
    assert.equal(shown.banner, 'No hay certificados para firmar documentos en este ordenador.');
    assert.deepEqual(shown.bannerActions, ['Cómo instalarlo']);
    assert.equal(shown.hint, 'Importa tu certificado en Firefox o Chrome y vuelve a abrir la aplicación.');
    assert.deepEqual(shown.steps, ['current', 'waiting', 'waiting', 'waiting']);
    await eventsArrived(events, ['launch', 'no-certificate']);
    assert.equal(new URLSearchParams(events.bodies[1]).get('os'), 'linux');
  });

  it('offers no expired identity for signing', async () => {
    const home = makeIdentityHome(join(fixture, 'expired'), ['expired']);
    app = await launchProgram({ home, language: 'en_GB.UTF-8' });
    await app.session.waitFor(`document.getElementById('hint').textContent === 'Choose a valid certificate.'`);
    const shown = await panel(app);
    assert.equal(shown.entries.length, 1);
    assert.match(shown.entries[0].text, / \(expired\)$/);
    assert.equal(shown.entries[0].disabled, true);
    assert.equal(shown.entries[0].selected, false);
    assert.equal(shown.banner, null);
    assert.equal(shown.signDisabled, true);
  });

  it('waits for a choice among two valid identities, and sends no event while switched off', async () => {
    const home = makeIdentityHome(join(fixture, 'two'), ['signer', 'document-signing']);
    writeFiles(home, { 'a.pdf': await textPdf(1) });
    app = await launchProgram({ home, env: { VELLUMARK_AUTOMATION_EVENTS_URL: events.url } });
    await app.session.waitFor(`document.getElementById('hint').textContent.startsWith('Tienes varios')`);
    await openThroughDialog(app, join(home, 'a.pdf'));
    await pagesShown(app, 1);
    await clickOnPage(app, 0);
    await app.session.waitFor(`document.querySelectorAll('#pages .signature-box').length === 1`);
    let shown = await panel(app);
    assert.equal(shown.hint, 'Tienes varios certificados: elige con cuál firmar.');
    assert.equal(shown.signDisabled, true);
    assert.deepEqual(shown.steps, ['current', 'done', 'done', 'waiting']);
    assert.equal(await app.session.executeScript(`return document.getElementById('use-certificate').hidden;`), false);

    await clickElement(app, '#use-certificate');
    shown = await panel(app);
    assert.equal(shown.signDisabled, false);
    assert.equal(shown.hint, 'Todo listo. Una sola firma protege todo el documento.');
    assert.deepEqual(shown.steps, ['done', 'done', 'done', 'current']);
    assert.match(
      await app.session.executeScript(`return document.getElementById('certificate-summary').textContent;`),
      / \(1 de 2\)$/,
    );

    // Changing reopens the step with the list focused; choosing another entry settles it again.
    await clickElement(app, '#change-certificate');
    shown = await panel(app);
    assert.deepEqual(shown.steps, ['current', 'done', 'done', 'current']);
    assert.equal(await app.session.executeScript(`return document.activeElement.id;`), 'certificate');
    await app.session.executeScript(`
      const list = document.getElementById('certificate');
      list.selectedIndex = 1;
      list.dispatchEvent(new Event('change'));`);
    shown = await panel(app);
    assert.deepEqual(shown.steps, ['done', 'done', 'done', 'current']);
    assert.equal(shown.signDisabled, false);
    assert.match(
      await app.session.executeScript(`return document.getElementById('certificate-summary').textContent;`),
      / \(2 de 2\)$/,
    );

    await sleep(1000);
    assert.deepEqual(events.bodies, []);
  });

  it('signs with a smart card after its PIN, and returns to ready when the PIN is cancelled', async () => {
    const cardFixture = join(fixture, 'card');
    execFileSync(join(root, 'certstore', 'testing', 'make-nss-home.sh'), [cardFixture]);
    const home = join(cardFixture, 'home');
    writeFiles(home, { 'tarjeta.pdf': await textPdf(1) });
    const tsa = await startTsa();
    try {
      app = await launchProgram({
        home,
        tsa,
        env: { SOFTHSM2_CONF: join(cardFixture, 'softhsm', 'softhsm2.conf'), ...sendingEvents() },
      });
      await app.session.waitFor(`document.getElementById('certificate').options.length > 1`);
      // The person picks the card's entry in the list.
      await app.session.executeScript(`
        const list = document.getElementById('certificate');
        list.value = [...list.options].find((option) => option.textContent.includes('Vellumark Test Card')).value;
        list.dispatchEvent(new Event('change'));`);
      await openThroughDialog(app, join(home, 'tarjeta.pdf'));
      await pagesShown(app, 1);
      await clickOnPage(app, 0);
      await app.session.waitFor(`!document.getElementById('sign').disabled`);

      let before = app.visibleWindows();
      await clickElement(app, '#sign');
      await windowAppearing(app, before, 'PIN necesario');
      // A drop while the key is in use changes nothing.
      await app.session.executeScript(
        `window.__vellumarkShell.deliver('pdf-dropped', arguments[0]);`,
        join(home, 'tarjeta.pdf'),
      );
      await app.session.executeScript(`window.__vellumarkShell.deliver('pdf-dropped', null);`);
      let shown = await panel(app);
      assert.equal(shown.banner, null);
      assert.equal(shown.hint, 'Firmando…');
      app.xdotool('key', 'Escape');
      await app.session.waitFor(`!document.getElementById('banner').hidden`);
      shown = await panel(app);
      assert.match(shown.banner, /^No se ha podido firmar: .*cancel/);
      assert.equal(shown.signDisabled, false);
      assert.equal(shown.hint, 'Todo listo. Una sola firma protege todo el documento.');

      before = app.visibleWindows();
      await clickElement(app, '#sign');
      const pin = await windowAppearing(app, before, 'PIN necesario');
      app.xdotool('type', '--delay', '50', '1234');
      app.xdotool('key', 'Return');
      await windowAppearing(app, [...before, pin]);
      app.xdotool('key', 'Return');
      await app.session.waitFor(`!document.getElementById('signed').hidden`, { timeout: 30000 });
      const saved = join(home, 'tarjeta-firmado.pdf');
      assert.ok(existsSync(saved));
      const nssFolder = await createNssDatabase(mkdtempSync(join(fixture, 'pdfsig-')));
      await assertValidSignedPdf(new Uint8Array(readFileSync(saved)), { signatures: 1, timestamped: true, nssFolder });
      await eventsArrived(events, ['launch', 'sign-failed', 'signed']);
    } finally {
      await tsa.close();
    }
  });
});
