// A stamped document in the program, light and dark, in Spanish and in English: the pages and
// their stamps stay white paper with dark ink in a dark window, and the stamp's buttons speak the
// window's language. Screenshots go to VELLUMARK_SCREENSHOTS when it names a folder.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { mixedPagesPdf } from '../page/engine/testing/pdf-pages.js';
import { decodePng } from './viewer-images.js';
import {
  clickOnPage,
  launchProgram,
  makeIdentityHome,
  openThroughDialog,
  pagesShown,
  sleep,
  writeFiles,
} from './workflow-helpers.js';

const looks = [
  { language: 'es_ES.UTF-8', dark: false, turn: 'Girar 90°', all: 'En todas las páginas' },
  { language: 'en_US.UTF-8', dark: true, turn: 'Turn 90°', all: 'On every page' },
  { language: 'es_ES.UTF-8', dark: true, turn: 'Girar 90°', all: 'En todas las páginas' },
  { language: 'en_US.UTF-8', dark: false, turn: 'Turn 90°', all: 'On every page' },
];

const brightness = ([red, green, blue]) => (red + green + blue) / 3;

describe('a stamped document, light and dark, in Spanish and English', () => {
  let fixture;
  let home;
  const shots = process.env.VELLUMARK_SCREENSHOTS;

  before(async () => {
    fixture = mkdtempSync(join(tmpdir(), 'vellumark-viewer-look-'));
    home = makeIdentityHome(join(fixture, 'home'), ['signer']);
    writeFiles(fixture, { 'contrato.pdf': await mixedPagesPdf() });
    if (shots) mkdirSync(shots, { recursive: true });
  });
  after(() => {
    if (fixture) rmSync(fixture, { recursive: true, force: true });
  });

  for (const look of looks) {
    const name = `${look.language.slice(0, 2)}-${look.dark ? 'dark' : 'light'}`;
    it(`shows white pages, a drawn stamp and ${look.language.slice(0, 2)} buttons in ${name}`, async () => {
      const env = { WEBKIT_DISABLE_DMABUF_RENDERER: '1', ...(look.dark ? { GTK_THEME: 'Adwaita:dark' } : {}) };
      const app = await launchProgram({ home, language: look.language, width: 1400, height: 900, env });
      try {
        await openThroughDialog(app, join(fixture, 'contrato.pdf'));
        await pagesShown(app, 4);
        await clickOnPage(app, 0, 0.55, 0.3);
        await app.session.waitFor(`document.querySelector('#pages .signature-box')`);
        await app.xdotool('mousemove', '5', '5');
        await sleep(600);
        const labels = await app.session.executeScript(`
          const box = document.querySelector('#pages .signature-box');
          return {
            turn: box.querySelector('.turn').title,
            all: box.querySelector('.all').textContent,
            box: (({ left, top, width, height }) => ({ left, top, width, height }))(box.getBoundingClientRect()),
            pane: getComputedStyle(document.getElementById('viewer')).backgroundColor,
          };`);
        assert.equal(labels.turn, look.turn);
        assert.equal(labels.all, look.all);

        const png = await app.session.screenshot();
        if (shots) writeFileSync(join(shots, `stamped-${name}.png`), png);
        const screen = decodePng(png);
        // The pane behind the pages follows the window's scheme; the paper does not.
        const pane = brightness(screen.rgb(8, Math.round(labels.box.top)));
        assert.ok(look.dark ? pane < 90 : pane > 160, `pane brightness ${pane} in ${name}`);
        const { left, top, width, height } = labels.box;
        let ink = 0;
        let paper = 0;
        for (let y = Math.ceil(top) + 3; y < top + height - 12; y += 2) {
          for (let x = Math.ceil(left) + 3; x < left + width - 12; x += 2) {
            const value = brightness(screen.rgb(x, y));
            if (value < 80) ink += 1;
            if (value > 235) paper += 1;
          }
        }
        assert.ok(ink > 100, `the stamp shows its text in ${name}: ${ink} dark samples`);
        assert.ok(paper > ink, `the stamp lies on white paper in ${name}`);
      } finally {
        await app.close();
      }
    });
  }
});
