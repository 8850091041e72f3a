// The signatures list of the program's window, as a person reads it: documents signed, tampered
// with and changed after signing opened through the real dialog, a signature made in the window
// appearing in the list, and long-term validation against local OCSP and CRL services and a
// local time-stamping authority, its files checked by pdfsig, qpdf and openssl.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PDFDocument } from 'pdf-lib';
import { preparePdf } from '../page/engine/pdf/pdf-document.js';
import { signPdf } from '../page/engine/sign-pdf.js';
import {
  revocationSigner,
  securityStore,
  verifyDocumentTimestamp,
  verifyStoredCrl,
  verifyStoredOcsp,
} from '../page/engine/testing/long-term-fixtures.js';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import { pdfsigReport, qpdfCheck, signaturesIn } from '../page/engine/testing/pdf-validators.js';
import { appendUpdate, textOf, withByte } from '../page/engine/testing/signature-documents.js';
import { softwareSigner } from '../page/engine/testing/software-signer.js';
import { startRevocationServices } from '../testdata/revocation-server.js';
import { startTsa } from '../testdata/tsa-server.js';
import {
  clickElement,
  clickOnPage,
  expectLayout,
  launchProgram,
  openThroughDialog,
  pagesShown,
  panel,
  readyToOpen,
  sleep,
  startWorkspace,
  windowAppearing,
  writeFiles,
} from './workflow-helpers.js';

const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });

// The list as it stands once its checks are done: each entry's attributes and visible words.
const signatureList = async (app) => {
  await app.session.waitFor(
    `!document.getElementById('signatures-section').hidden &&
     document.getElementById('signatures').getAttribute('aria-busy') === 'false'`,
    { timeout: 30000 },
  );
  return app.session.executeScript(`
    return [...document.querySelectorAll('#signatures > li')].map((item) => ({
      status: item.dataset.status,
      level: item.dataset.level ?? null,
      kind: item.dataset.kind,
      line: item.querySelector('.signature-line').innerText.replace(/\\s+/g, ' ').trim(),
      checks: [...item.querySelectorAll('.check-list li')].map((check) => check.dataset.check + ':' + check.dataset.status),
      extend: item.querySelector('button.extend')?.textContent ?? null,
    }));`);
};

/** Opens a document through the real dialog, from the empty pane or from step 2. */
async function open(app, path) {
  const shown = await app.session.executeScript(`return !document.getElementById('empty').hidden;`);
  await openThroughDialog(app, path, shown ? '#open-empty' : '#open-again');
  await app.session.waitFor(`document.title.startsWith(${JSON.stringify(path.split('/').at(-1))})`);
}

/** Presses "#sign" and accepts the save dialog's proposal; waits for the signed result. */
async function signAndSave(app) {
  const before = app.visibleWindows();
  await expectLayout(app);
  await clickElement(app, '#sign');
  await windowAppearing(app, before);
  app.xdotool('key', 'Return');
  await app.session.waitFor(`!document.getElementById('signed').hidden`, { timeout: 60000 });
}

async function placeOnFirstPage(app) {
  await pagesShown(app, 1);
  await clickOnPage(app, 0, 0.5, 0.35);
  try {
    await app.session.waitFor(`!document.getElementById('sign').disabled`);
  } catch (error) {
    await screenshot(app, 'not-placed.png');
    throw error;
  }
}

// With VELLUMARK_SCREENSHOTS set to a folder, the window as the tests leave it is kept there.
async function screenshot(app, name) {
  const folder = process.env.VELLUMARK_SCREENSHOTS;
  if (folder) writeFileSync(join(folder, name), await app.session.screenshot());
}

describe('the signatures of a document in the program', () => {
  let workspace;
  let documents;
  let app;

  before(async () => {
    workspace = await startWorkspace({
      name: 'signatures',
      // The test root trusted in the browser database, as a national root is on a citizen's machine.
      trustRoot: true,
      files: async ({ tsa }) => {
        const { pdf: valid } = await signPdf(await preparePdf(await textPdf(2)), softwareSigner(), {
          timestamp: tsa.transport,
          stamps: [{ pageIndex: 0, rect: [40, 40, 260, 96] }],
        });
        const { context, getPage } = await PDFDocument.load(valid).then((document) => ({
          context: document.context,
          getPage: (index) => document.getPage(index),
        }));
        const next = context.largestObjectNumber + 1;
        const page = getPage(0);
        return {
          'valido.pdf': valid,
          'manipulado.pdf': withByte(valid, textOf(valid).indexOf('595.28') + 5, 0x37),
          'cambiado.pdf': appendUpdate(valid, [
            { number: next, dictionary: '', data: Buffer.from('1 0 0 rg 100 100 200 200 re f') },
            {
              number: page.ref.objectNumber,
              text: page.node.toString().replace(/\/Contents \[[^\]]*\]/, `/Contents ${next} 0 R`),
            },
          ]),
          'contrato.pdf': await textPdf(2),
        };
      },
      width: 1366,
      height: 768,
    });
    ({ documents, app } = workspace);
  });

  after(async () => {
    await workspace?.close();
  });

  it('reads a valid, a tampered and a modified-after-signing document', async () => {
    await readyToOpen(app);
    const expected = {
      'valido.pdf': { status: 'valid', line: /Firma válida · B-T/ },
      'manipulado.pdf': { status: 'invalid', line: /Firma no válida · B-T/ },
      'cambiado.pdf': { status: 'invalid', line: /Firma no válida · B-T/ },
    };
    for (const [name, { status, line }] of Object.entries(expected)) {
      await open(app, join(documents, name));
      const [entry, ...others] = await signatureList(app);
      assert.deepEqual(others, [], name);
      assert.equal(entry.status, status, name);
      assert.equal(entry.level, 'B-T', name);
      assert.equal(entry.kind, 'signature');
      assert.match(entry.line, line, name);
      assert.match(entry.line, /con sello de tiempo/, name);
      assert.equal(entry.checks.length, 10, name);
    }
    const [changed] = await signatureList(app);
    assert.ok(changed.checks.includes('coverage:bad'), changed.checks.join(' '));
    await open(app, join(documents, 'manipulado.pdf'));
    const [tampered] = await signatureList(app);
    assert.ok(tampered.checks.includes('messageDigest:bad'), tampered.checks.join(' '));
    // A tampered signature is no candidate for long-term validation; an intact B-T one is.
    assert.equal(tampered.extend, null);
    await open(app, join(documents, 'valido.pdf'));
    assert.equal((await signatureList(app))[0].extend, 'Añadir validación a largo plazo');
  });

  it('scrolls to a signature’s stamp and marks it when its entry is chosen', async () => {
    await pagesShown(app, 2);
    await app.session.executeScript(`document.getElementById('viewer').scrollTop = 100000;`);
    await clickElement(app, '#signatures > li .signature-line');
    const mark = await app.session.executeScript(`
      const box = document.querySelector('#pages .signature-highlight');
      if (!box) return null;
      const shown = box.getBoundingClientRect();
      const view = document.getElementById('viewer').getBoundingClientRect();
      return { page: [...document.querySelectorAll('#pages .page')].indexOf(box.parentElement),
               inView: shown.top >= view.top && shown.bottom <= view.bottom, width: shown.width };`);
    assert.deepEqual({ page: mark?.page, inView: mark?.inView }, { page: 0, inView: true });
    assert.ok(mark.width > 20);
  });

  it('signs and shows the new signature as valid, with a notice when no revocation data can be had', async () => {
    await open(app, join(documents, 'contrato.pdf'));
    assert.equal(await app.session.executeScript(`return document.getElementById('signatures-section').hidden;`), true);
    await placeOnFirstPage(app);
    assert.equal(await app.session.executeScript(`return document.getElementById('long-term').checked;`), true);
    await signAndSave(app);
    const [entry, ...others] = await signatureList(app);
    assert.deepEqual(others, []);
    assert.deepEqual([entry.status, entry.level], ['valid', 'B-T']);
    // The test PKI names neither responders nor lists, so the signature is kept as B-T.
    const shown = await panel(app);
    assert.match(shown.banner, /^La firma se ha guardado sin validación a largo plazo \(nivel B-T\)/);
    assert.equal(
      await app.session.executeScript(`return document.getElementById('banner').className;`),
      'banner warning',
    );
    assert.ok(existsSync(join(documents, 'contrato-firmado.pdf')));
  });
});

/** A home whose browser database holds `name` of the revocation PKI with its key, the root trusted. */
function makeRevocationHome(home, pki, name) {
  const folder = join(home, '.pki', 'nssdb');
  mkdirSync(folder, { recursive: true });
  const database = `sql:${folder}`;
  run('certutil', ['-N', '-d', database, '--empty-password']);
  const bundle = join(home, `${name}.p12`);
  run('openssl', [
    ...['pkcs12', '-export', '-in', pki.path(`${name}.pem`), '-inkey', pki.path('leaf.key')],
    ...['-certfile', pki.path('intermediate.pem'), '-name', name, '-passout', 'pass:', '-out', bundle],
  ]);
  run('pk12util', ['-i', bundle, '-d', database, '-W', '']);
  rmSync(bundle);
  run('certutil', ['-A', '-d', database, '-n', 'root', '-t', 'CT,C,C', '-i', pki.path('root.pem')]);
  return home;
}

describe('long-term validation in the program', () => {
  let fixture;
  let documents;
  let services;
  let tsa;
  let nss;
  const apps = [];

  before(async () => {
    fixture = mkdtempSync(join(tmpdir(), 'vellumark-long-term-'));
    documents = join(fixture, 'documentos');
    mkdirSync(documents);
    services = await startRevocationServices({ slowMs: 2000 });
    const { pki } = services;
    tsa = await startTsa({ certificate: await pki.der('tsa'), privateKeyPem: await pki.privateKeyPem('tsa') });
    nss = mkdtempSync(join(fixture, 'pdfsig-'));
    run('certutil', ['-N', '-d', `sql:${nss}`, '--empty-password']);
    run('certutil', ['-A', '-d', `sql:${nss}`, '-n', 'root', '-t', 'CT,C,C', '-i', pki.path('root.pem')]);
    const bt = await signPdf(await preparePdf(await textPdf(2)), await revocationSigner(pki, 'signer'), {
      timestamp: tsa.transport,
      stamps: [{ pageIndex: 0, rect: [40, 40, 260, 96] }],
    });
    writeFiles(documents, {
      'contrato.pdf': await textPdf(2),
      'caido.pdf': await textPdf(1),
      'revocado.pdf': await textPdf(1),
      'firmado-bt.pdf': bt.pdf,
    });
  });

  after(async () => {
    for (const app of apps) await app.close();
    await services?.close();
    await tsa?.close();
    if (fixture) rmSync(fixture, { recursive: true, force: true });
  });

  const launchAs = async (name) => {
    const home = makeRevocationHome(join(fixture, `home-${name}-${apps.length}`), services.pki, name);
    const app = await launchProgram({
      home,
      tsa,
      width: 1366,
      height: 768,
      env: { VELLUMARK_AUTOMATION_REVOCATION_LOOPBACK: '1' },
    });
    apps.push(app);
    await readyToOpen(app);
    return app;
  };

  it('signs B-LTA against the local responders and authority; validators accept the file', async () => {
    services.reset();
    const app = await launchAs('signer');
    await open(app, join(documents, 'contrato.pdf'));
    await placeOnFirstPage(app);
    await signAndSave(app);
    const [signature, timestamp, ...others] = await signatureList(app);
    assert.deepEqual(others, []);
    assert.deepEqual([signature.status, signature.level, signature.kind], ['valid', 'B-LTA', 'signature']);
    assert.deepEqual([timestamp.status, timestamp.level, timestamp.kind], ['valid', null, 'documentTimestamp']);
    assert.match(timestamp.line, /^. Sello de tiempo del documento/);
    assert.equal((await panel(app)).banner, null);

    const saved = new Uint8Array(readFileSync(join(documents, 'contrato-firmado.pdf')));
    // pdfsig checks the signature; the document time-stamp, which it does not read, openssl checks.
    const [report] = await pdfsigReport(saved, nss);
    assert.equal(report.valid, true, report.report);
    await qpdfCheck(saved);
    const [, stamp] = signaturesIn(saved);
    assert.equal(stamp.byteRange[2] + stamp.byteRange[3], saved.length);
    assert.match(await verifyDocumentTimestamp(stamp.cms, stamp.signedContent, services.pki), /Verification: OK/);
    const store = await securityStore(saved);
    assert.ok(store.ocsps.length >= 2 && store.crls.length >= 1, `${store.ocsps.length} ${store.crls.length}`);
    for (const response of store.ocsps) await verifyStoredOcsp(response, services.pki);
    for (const crl of store.crls) await verifyStoredCrl(crl, services.pki);
    await screenshot(app, 'long-term-es.png');
  });

  it('saves B-T with a notice when the responders are down, and nothing when the signer is revoked', async () => {
    const app = await launchAs('signer');
    services.reset();
    services.behave('/ocsp/intermediate', 'down');
    services.behave('/crl/intermediate.crl', 'down');
    await open(app, join(documents, 'caido.pdf'));
    await placeOnFirstPage(app);
    await signAndSave(app);
    const [entry] = await signatureList(app);
    assert.deepEqual([entry.status, entry.level], ['valid', 'B-T']);
    const shown = await panel(app);
    assert.match(
      shown.banner,
      /^La firma se ha guardado sin validación a largo plazo \(nivel B-T\): .*Firmante Revocable.*127\.0\.0\.1/,
    );
    const saved = new Uint8Array(readFileSync(join(documents, 'caido-firmado.pdf')));
    assert.equal((await pdfsigReport(saved, nss))[0].valid, true);

    services.reset();
    services.behave('/ocsp/intermediate', 'revoked');
    await open(app, join(documents, 'revocado.pdf'));
    await placeOnFirstPage(app);
    const before = app.visibleWindows();
    await clickElement(app, '#sign');
    await app.session.waitFor(
      `!document.getElementById('banner').hidden && !document.getElementById('sign').disabled`,
      {
        timeout: 30000,
      },
    );
    assert.match((await panel(app)).banner, /^No se ha guardado nada: el certificado del firmante está revocado/);
    await sleep(500);
    assert.deepEqual(
      app.visibleWindows().filter((window) => !before.includes(window)),
      [],
      'no save dialog',
    );
    assert.ok(!readdirSync(documents).includes('revocado-firmado.pdf'));
  });

  it('adds long-term validation to a B-T signature already in a document', async () => {
    services.reset();
    const app = await launchAs('signer');
    await open(app, join(documents, 'firmado-bt.pdf'));
    const [entry] = await signatureList(app);
    assert.deepEqual([entry.status, entry.level], ['valid', 'B-T']);
    await screenshot(app, 'before-extending-es.png');

    const before = app.visibleWindows();
    await clickElement(app, '#signatures button.extend');
    await windowAppearing(app, before);
    app.xdotool('key', 'Return');
    await app.session.waitFor(`document.title.startsWith('firmado-bt-firmado.pdf')`, { timeout: 30000 });
    const [extended, timestamp] = await signatureList(app);
    assert.deepEqual([extended.status, extended.level, extended.extend], ['valid', 'B-LTA', null]);
    assert.equal(timestamp.kind, 'documentTimestamp');
    assert.match(
      await app.session.executeScript(`return document.getElementById('long-term-saved').textContent;`),
      /^Validación a largo plazo añadida y guardada como «firmado-bt-firmado\.pdf»/,
    );
    const saved = new Uint8Array(readFileSync(join(documents, 'firmado-bt-firmado.pdf')));
    const original = readFileSync(join(documents, 'firmado-bt.pdf'));
    assert.deepEqual(saved.subarray(0, original.length), new Uint8Array(original));
    assert.equal((await pdfsigReport(saved, nss))[0].valid, true);
    await qpdfCheck(saved);
    await screenshot(app, 'extended-es.png');
  });
});
