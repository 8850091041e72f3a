// The program as a screen reader meets it, in Spanish and in English: the accessibility tree
// that WebKitGTK publishes over AT-SPI names every control, the page sheets and the stamp boxes
// (and describes the keys they take), and the live region tells the hint, a banner's message and
// the signed result as they change, but not a change of zoom.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import '../page/ui/testing/build-settings.js';
import { textTables } from '../page/ui/texts.js';
import { readCertificate } from '../page/engine/index.js';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import { certificateDer } from '../testdata/pki.js';
import { nodesOf, readAccessibility, startAccessibilityBuses } from './accessibility.js';
import {
  clickElement,
  clickOnPage,
  expectLayout,
  openThroughDialog,
  pagesShown,
  startWorkspace,
  typePathInDialog,
  windowAppearing,
} from './workflow-helpers.js';

const holder = readCertificate(certificateDer('signer')).name;

// Roles of the things a person operates, which must each say what they are for.
const CONTROL_ROLES = new Set(['push button', 'toggle button', 'combo box', 'list', 'list box', 'entry', 'check box']);

/** An event that a screen reader reads out: something came into a live region. */
const announced = (event) =>
  event.event === 'object:children-changed:add' &&
  event.source.attributes?.['container-live'] !== undefined &&
  typeof event.child?.text === 'string';

const runs = [
  { language: 'es', lang: 'es_ES.UTF-8' },
  { language: 'en', lang: 'en_GB.UTF-8' },
];

for (const run of runs) {
  const texts = textTables[run.language];

  describe(`the accessibility tree and announcements, ${run.language}`, () => {
    let workspace;
    let documents;
    let buses;
    let app;
    let reader;

    before(async () => {
      workspace = await startWorkspace({
        name: 'a11y-tree',
        folder: 'documents',
        files: async () => {
          const truncated = await textPdf(2);
          return {
            'contrato.pdf': await textPdf(3),
            'cortado.pdf': truncated.subarray(0, Math.floor(truncated.length / 2)),
          };
        },
        beforeLaunch: async () => {
          buses = await startAccessibilityBuses();
          return buses.env;
        },
        language: run.lang,
        width: 1600,
        height: 900,
      });
      ({ documents, app } = workspace);
      await app.session.waitFor(`document.getElementById('hint').textContent === ${JSON.stringify(texts.openPdfHint)}`);
      await openThroughDialog(app, join(documents, 'contrato.pdf'));
      await pagesShown(app, 3);
      reader = await readAccessibility(buses);
    });

    after(async () => {
      await reader?.close();
      await workspace?.close();
      buses?.close();
    });

    const webTree = async () => {
      const roots = await reader.tree();
      assert.equal(roots.length, 1, 'one web process publishes its tree');
      return [...nodesOf(roots[0])];
    };

    it('announces the hint when a stamp makes the document ready', async () => {
      // Reading the tree once is what a screen reader does on arrival; the web process then
      // publishes changes to the objects it has handed out.
      await webTree();
      await clickOnPage(app, 0, 0.3, 0.4);
      const event = await reader.waitForEvent((each) => announced(each) && each.child.text === texts.ready);
      assert.equal(event.source.attributes['container-live'], 'polite');
    });

    it('names every control, every page sheet and the stamp box', async () => {
      // The certificate step unfolded, so that its list and buttons are on show too.
      await clickElement(app, '#change-certificate');
      const nodes = await webTree();
      await app.session.executeScript(`document.getElementById('certificate').dispatchEvent(new Event('change'));`);
      const unnamed = nodes
        .filter((node) => CONTROL_ROLES.has(node.role) && node.states.includes('showing') && node.name.trim() === '')
        .map((node) => `${node.role} ${JSON.stringify(node.attributes)} under ${node.trail.join(' > ')}`);
      assert.deepEqual(unnamed, []);

      const named = (name) => nodes.filter((node) => node.name === name);
      for (let page = 1; page <= 3; page++) {
        const sheets = named(texts.pageOf(page, 3));
        assert.equal(sheets.length, 1, `page ${page}`);
        assert.ok(sheets[0].states.includes('focusable'), `page ${page} takes the focus`);
        assert.equal(sheets[0].description, texts.pageKeys);
      }
      // The default stamp, on the first page, named with its page, size and offsets.
      const stamps = nodes.filter(
        (node) => node.name.startsWith(texts.signatureOnPage(1)) && node.states.includes('focusable'),
      );
      assert.equal(stamps.length, 1, JSON.stringify(stamps.map((node) => node.name)));
      assert.match(stamps[0].name, /220 × 66 pt/);
      assert.equal(stamps[0].description, texts.stampKeys);

      // The buttons that show only a sign, and the zoom list.
      const buttons = nodes.filter((node) => node.role === 'push button').map((node) => node.name);
      for (const name of [texts.turn, texts.remove, texts.allPagesTitle, texts.zoomInLabel, texts.zoomOutLabel]) {
        assert.ok(buttons.includes(name), `no button named ${name} among ${buttons.join(' | ')}`);
      }
      const lists = nodes.filter((node) => node.role === 'combo box').map((node) => node.name);
      assert.ok(lists.includes('Zoom'), lists.join(' | '));
      assert.ok(lists.includes(texts.chooseCertificate), lists.join(' | '));
    });

    it('keeps quiet about a change of zoom', async () => {
      const before = reader.events.filter(announced).length;
      await expectLayout(app);
      await app.session.executeScript(`
        const zoom = document.getElementById('zoom');
        zoom.value = '1.5';
        zoom.dispatchEvent(new Event('change'));`);
      await pagesShown(app, 3);
      // A new stamp box comes with every layout; give its events time to arrive.
      await new Promise((done) => setTimeout(done, 1500));
      const since = reader.events.filter(announced).slice(before);
      assert.deepEqual(
        since.map((event) => event.child.text),
        [],
      );
    });

    it('announces a banner’s message', async () => {
      const before = app.visibleWindows();
      await clickElement(app, '#open-again');
      await windowAppearing(app, before);
      await typePathInDialog(app, join(documents, 'cortado.pdf'));
      const lead = texts.cannotOpenPdf('');
      const event = await reader.waitForEvent((each) => announced(each) && each.child.text.startsWith(lead));
      assert.ok(event.child.text.length > lead.length, event.child.text);
    });

    it('announces saving and the signed result', async () => {
      const before = app.visibleWindows();
      await clickElement(app, '#sign');
      await windowAppearing(app, before);
      await reader.waitForEvent((each) => announced(each) && each.child.text === texts.chooseWhereToSave);
      app.xdotool('key', 'Return');
      // The save dialog suggests a name after the file chosen last, which here is the one that failed.
      const [start, end] = texts.signedBy(holder);
      await reader.waitForEvent(
        (each) =>
          announced(each) &&
          each.child.text.startsWith(start) &&
          each.child.text.endsWith(`${texts.signedSuffix}.pdf${end}`),
        { timeout: 30000 },
      );
    });
  });
}
