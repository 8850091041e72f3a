// Colours and focus in the light and the dark system theme, measured in the running program:
// every text against its background at 4.5:1 (3:1 when large), every control's edge at 3:1, and
// a focus ring at 3:1 on whatever the keyboard reaches, in a sensible order: the panel's steps,
// the document's pages and stamp, the zoom bar.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import { colourPairs, contrastFailures, contrastRatio, focusRing, pairContrast } from './contrast.js';
import {
  clickElement,
  clickOnPage,
  openThroughDialog,
  pagesShown,
  readyToOpen,
  sleep,
  startWorkspace,
} from './workflow-helpers.js';

const screenshots = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'build', 'screenshots');

/** The lowest ratios measured, for texts and for control edges. */
function lowest(pairs) {
  const ratios = (kind) =>
    pairs
      .filter((pair) => pair.kind === kind)
      .map(pairContrast)
      .filter(Boolean)
      .map((contrast) => contrast.ratio);
  return `lowest text ${Math.min(...ratios('text')).toFixed(2)}, control ${Math.min(...ratios('control')).toFixed(2)}`;
}

for (const theme of ['Adwaita', 'Adwaita:dark']) {
  const dark = theme.endsWith(':dark');
  const themeName = dark ? 'dark' : 'light';

  describe(`colours and focus, ${themeName} theme`, () => {
    let workspace;
    let app;

    before(async () => {
      workspace = await startWorkspace({
        name: 'contrast',
        files: async () => ({ 'contrato.pdf': await textPdf(2) }),
        timestamps: false,
        width: 1400,
        height: 900,
        env: { GTK_THEME: theme },
      });
      ({ app } = workspace);
      await readyToOpen(app);
      await openThroughDialog(app, join(workspace.documents, 'contrato.pdf'));
      await pagesShown(app, 2);
    });

    after(async () => {
      await workspace?.close();
    });

    const measure = async () => {
      const pairs = await app.session.executeScript(colourPairs);
      assert.ok(pairs.length > 10, `only ${pairs.length} colour pairs found`);
      return pairs;
    };

    it('keeps every text and control edge readable with a document open', async () => {
      assert.equal(await app.session.executeScript(`return matchMedia('(prefers-color-scheme: dark)').matches;`), dark);
      const pairs = await measure();
      assert.deepEqual(contrastFailures(pairs), []);
      // Done, current and waiting steps are all on show.
      const states = await app.session.executeScript(
        `return [...document.querySelectorAll('.step')].map((step) => step.dataset.state);`,
      );
      assert.deepEqual(states, ['done', 'done', 'current', 'waiting']);
      console.log(`${themeName}, document open: ${pairs.length} pairs, ${lowest(pairs)}`);
    });

    it('keeps them readable with a stamp, an open certificate step, an expiry and an error banner', async () => {
      await clickOnPage(app, 0, 0.4, 0.5);
      await app.session.waitFor(`document.querySelectorAll('#pages .signature-box').length === 1`);
      await clickElement(app, '#change-certificate');
      // The certificate's expiry and an error are drawn by classes the page sets in those states.
      await app.session.executeScript(`
        document.getElementById('certificate-info').classList.add('expired');
        document.getElementById('certificate-more').open = true;
        document.getElementById('certificate-details').classList.add('expired');
        const banner = document.getElementById('banner');
        banner.className = 'banner error';
        banner.innerHTML = '<span class="message">No se ha podido abrir el PDF: no xref</span><button type="button">Firmar sin sello de tiempo</button>';
        banner.hidden = false;`);
      const pairs = await measure();
      const elements = pairs.map((pair) => pair.element);
      for (const expected of ['button.turn', 'button.remove', 'div.signature-box', 'p#certificate-info.hint.expired']) {
        assert.ok(
          elements.some((element) => element.startsWith(expected)),
          `${expected} not measured: ${elements.join(', ')}`,
        );
      }
      assert.deepEqual(contrastFailures(pairs), []);
      console.log(`${themeName}, every state: ${pairs.length} pairs, ${lowest(pairs)}`);
      await app.session.executeScript(`
        const banner = document.getElementById('banner');
        banner.hidden = true;
        banner.replaceChildren();
        document.getElementById('certificate').dispatchEvent(new Event('change'));`);
    });

    it('rings what the keyboard reaches, panel first, then pages and stamp, then the zoom bar', async () => {
      app.xdotool('windowfocus', '--sync', app.mainWindow());
      await app.session.executeScript(`document.activeElement?.blur(); window.scrollTo(0, 0);`);
      // One whole round of Tab, told from the panel's first control on.
      const round = [];
      const same = (a, b) => a.element === b.element && a.name === b.name;
      for (let press = 0; press < 40; press++) {
        app.xdotool('key', 'Tab');
        await sleep(120);
        const ring = await app.session.executeScript(focusRing);
        if (round.length > 0 && same(ring, round[0])) break;
        round.push(ring);
      }
      const start = round.findIndex((ring) => ring.element.startsWith('button#change-certificate'));
      assert.ok(start >= 0, round.map((ring) => ring.element).join(' → '));
      const reached = [...round.slice(start), ...round.slice(0, start)];
      console.log(
        `${themeName} focus rings: lowest ${Math.min(...reached.map((ring) => contrastRatio(ring.ring, ring.background))).toFixed(2)}`,
      );
      const weak = reached.filter(
        (ring) => ring.style === 'none' || ring.width < 2 || contrastRatio(ring.ring, ring.background) < 3,
      );
      assert.deepEqual(weak, []);

      const order = reached.map((ring) => ring.element);
      const firstIndex = (prefix) => order.findIndex((element) => element.startsWith(prefix));
      const lastIndex = (prefix) => order.findLastIndex((element) => element.startsWith(prefix));
      const panelEnd = lastIndex('button#website');
      const pages = firstIndex('div.page');
      const stamp = firstIndex('div.signature-box');
      const zoom = firstIndex('button#zoom-out');
      assert.ok(panelEnd < pages && pages < stamp && stamp < zoom, order.join(' → '));
      assert.equal(order.filter((element) => element.startsWith('div.page')).length, 2, order.join(' → '));

      // Pictures of the rings, to be looked at: a panel button, a page, the stamp.
      mkdirSync(screenshots, { recursive: true });
      const shots = { button: 'button#open-again', page: 'div.page', stamp: 'div.signature-box' };
      for (const [name, prefix] of Object.entries(shots)) {
        await app.session.executeScript(`document.activeElement?.blur();`);
        let ring = null;
        for (let press = 0; press < 30 && !ring?.element.startsWith(prefix); press++) {
          app.xdotool('key', 'Tab');
          await sleep(100);
          ring = await app.session.executeScript(focusRing);
        }
        assert.ok(ring.element.startsWith(prefix), ring.element);
        await sleep(500);
        writeFileSync(join(screenshots, `focus-${name}-${themeName}.png`), await app.session.screenshot());
      }
    });
  });
}
