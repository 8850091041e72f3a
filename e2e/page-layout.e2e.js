// The page's empty-state layout in the real program: texts in the chosen language, the
// elements the controller drives, the window-filling grid, and the light and dark themes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { launch } from './harness.js';
import '../page/ui/testing/build-settings.js';
import { elementIds } from '../page/ui/elements.js';
import { textTables } from '../page/ui/texts.js';

const screenshots = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'build', 'screenshots');

// The window takes the monitor less 16 × 60 logical pixels, up to 1100 × 860.
const runs = [
  {
    name: 'light, English, 1100 × 860',
    lang: 'en_US.UTF-8',
    expected: 'en',
    theme: 'Adwaita',
    screen: [1280, 1024],
    window: [1100, 860],
  },
  {
    name: 'dark, Spanish, 1100 × 860',
    lang: 'es_ES.UTF-8',
    expected: 'es',
    theme: 'Adwaita:dark',
    screen: [1280, 1024],
    window: [1100, 860],
  },
  {
    name: 'light, Mexican Spanish, 720 × 480',
    lang: 'es_MX.UTF-8',
    expected: 'es',
    theme: 'Adwaita',
    screen: [736, 540],
    window: [720, 480],
  },
  {
    name: 'dark, Brazilian Portuguese, 720 × 480',
    lang: 'pt_BR.UTF-8',
    expected: 'en',
    theme: 'Adwaita:dark',
    screen: [736, 540],
    window: [720, 480],
  },
];

// Every bound element of the markup and the key it shows.
const boundTexts = {
  '#empty > .drop': 'dropHere',
  '#open-empty': 'openPdf',
  '#step-certificate .title': 'chooseCertificate',
  '#change-certificate': 'change',
  '#certificate > option': 'searchingCertificates',
  '#certificate-more > summary': 'seeDetails',
  '#install-guide': 'howToInstallCertificate',
  '#use-certificate': 'useThisCertificate',
  '#step-document .title': 'openThePdf',
  '#open-again': 'openAnotherShort',
  '#signatures-title': 'signaturesTitle',
  '#step-place .title': 'placeTheSignature',
  '#step-sign h2 > span:last-child': 'sign',
  '#hint': 'searchingCertificates',
  '#long-term-choice > span': 'longTermChoice',
  '#sign': 'signButton',
  '#open-signed': 'open',
  '#update-title': 'newVersionTitle',
  '#update-later': 'notNow',
  '#update-download': 'download',
  '#page-keys': 'pageKeys',
  '#stamp-keys': 'stampKeys',
};
const boundLabels = {
  '#zoom-out': 'zoomOutLabel',
  '#zoom-in': 'zoomInLabel',
  '.panel': 'signingPanel',
  '#preview': 'previewLabel',
};

// The program runs in an empty home, so once the identities are in, the page shows its
// no-certificate state: the banner and the install guide are up, and the list and hint say so.
const hiddenAtStart = ['zoom-bar', 'preview', 'use-certificate', 'document-name', 'signed', 'signed-actions'];
const withoutCertificates = (texts) => ({ '#certificate > option': texts.noCertificate, '#hint': texts.install.linux });

function captureWindow(app) {
  const [window] = app.xdotool('search', '--onlyvisible', '--name', '^Vellumark$').split('\n');
  const env = { ...process.env, DISPLAY: app.display };
  return execFileSync('import', ['-window', window, 'png:-'], { env, maxBuffer: 64 << 20 });
}

function pngSize(png) {
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

function luminance(cssColor) {
  const [r, g, b] = cssColor.match(/[\d.]+/g).map(Number);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

for (const run of runs) {
  describe(`the page, ${run.name}`, () => {
    let app;
    let session;
    let viewHeight;
    const [width, height] = run.window;
    const texts = textTables[run.expected];

    let home;

    before(async () => {
      home = mkdtempSync(join(tmpdir(), 'vellumark-layout-'));
      app = await launch({
        env: { LANG: run.lang, GTK_THEME: run.theme, HOME: home },
        width: run.screen[0],
        height: run.screen[1],
      });
      session = app.session;
      // The start-up writes the version and the website's tooltip, then settles the identities.
      await session.waitFor(`document.getElementById('version').textContent !== ''`);
      await session.waitFor(`!document.getElementById('install-guide').hidden`);
      viewHeight = await session.executeScript('return innerHeight;');
    });
    after(async () => {
      await app?.close();
      if (home) rmSync(home, { recursive: true, force: true });
    });

    it(`runs in a ${width} × ${height} window`, async () => {
      const size = await session.executeScript(
        'return { outer: [outerWidth, outerHeight], inner: [innerWidth, innerHeight] };',
      );
      assert.equal(size.outer[0], width);
      assert.equal(size.inner[0], width);
      // The menu bar takes the top of the window, the page the rest. At the smallest size it is the
      // page that keeps the minimum height and the window that grows by the menu bar.
      assert.ok(size.outer[1] >= height, `window height ${size.outer[1]}`);
      assert.ok(size.inner[1] <= height && size.inner[1] > height - 40, `page height ${size.inner[1]}`);
    });

    it(`sets the language to ${run.expected} and binds every text and label to it`, async () => {
      const shown = await session.executeScript(
        `const [texts, labels] = arguments;
         const one = (selector) => {
           const found = document.querySelectorAll(selector);
           return found.length === 1 ? found[0] : null;
         };
         return {
           lang: document.documentElement.lang,
           texts: Object.fromEntries(Object.keys(texts).map((s) => [s, one(s)?.textContent ?? 'no single ' + s])),
           labels: Object.fromEntries(Object.keys(labels).map((s) => [s, one(s)?.getAttribute('aria-label') ?? 'no single ' + s])),
           boundTextCount: document.querySelectorAll('[data-text]').length,
           boundLabelCount: document.querySelectorAll('[data-label]').length,
         };`,
        boundTexts,
        boundLabels,
      );
      assert.equal(shown.lang, run.expected);
      assert.deepEqual(shown.texts, {
        ...Object.fromEntries(Object.entries(boundTexts).map(([selector, key]) => [selector, texts[key]])),
        ...withoutCertificates(texts),
      });
      assert.deepEqual(
        shown.labels,
        Object.fromEntries(Object.entries(boundLabels).map(([selector, key]) => [selector, texts[key]])),
      );
      // The list's waiting entry, bound in the markup, has given way to the controller's own.
      assert.equal(shown.boundTextCount, Object.keys(boundTexts).length - 1);
      assert.equal(shown.boundLabelCount, Object.keys(boundLabels).length);
    });

    it('shows the running version and the website link', async () => {
      const shown = await session.evaluate(`async () => {
        const response = await fetch('ipc://localhost/version', { method: 'POST', body: '{}' });
        const website = document.getElementById('website');
        return {
          reported: await response.json(),
          version: document.getElementById('version').textContent,
          website: website.textContent,
          websiteTitle: website.title,
        };
      }`);
      assert.equal(shown.version, texts.version(shown.reported));
      assert.equal(shown.website, 'vellumark.app');
      assert.equal(shown.websiteTitle, texts.websiteTitle);
    });

    it('has every element the controller drives, once, in its loaded state', async () => {
      const found = await session.executeScript(
        `const [ids, hidden] = arguments;
         return {
           missing: ids.filter((id) => document.querySelectorAll('[id="' + id + '"]').length !== 1),
           shown: hidden.filter((id) => !document.getElementById(id).hidden),
           enabled: ['certificate', 'sign'].filter((id) => !document.getElementById(id).disabled),
           styleSheets: document.querySelectorAll('style').length,
           scripts: [...document.scripts].map((script) => [script.type, script.getAttribute('src')]),
         };`,
        elementIds,
        hiddenAtStart,
      );
      assert.deepEqual(found.missing, []);
      assert.deepEqual(found.shown, []);
      assert.deepEqual(found.enabled, []);
      assert.equal(found.styleSheets, 1);
      assert.deepEqual(found.scripts, [['module', 'app.js']]);
    });

    it('gives the workspace the whole height with the banner hidden, and the rest under it when shown', async () => {
      const measure = `
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const workspace = box('.workspace');
        return { top: workspace.top, bottom: workspace.bottom, banner: box('#banner').height };`;
      const hidden = await session.executeScript(`document.getElementById('banner').hidden = true; ${measure}`);
      assert.equal(hidden.banner, 0);
      assert.equal(hidden.top, 0);
      assert.ok(Math.abs(hidden.bottom - viewHeight) < 0.5, `workspace ends at ${hidden.bottom}`);

      const shown = await session.executeScript(`
        const banner = document.getElementById('banner');
        banner.className = 'banner error';
        banner.innerHTML = '<span class="message">the banner</span><button>OK</button>';
        banner.hidden = false;
        ${measure}`);
      await session.executeScript(`
        const banner = document.getElementById('banner');
        banner.hidden = true;
        banner.replaceChildren();`);
      assert.ok(shown.banner >= 36, `banner height ${shown.banner}`);
      assert.equal(shown.top, shown.banner);
      assert.ok(Math.abs(shown.bottom - viewHeight) < 0.5, `workspace ends at ${shown.bottom}`);
    });

    it('keeps step 4 and the footer in view while steps 1–3 scroll', async () => {
      const panel = await session.executeScript(`
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const first = document.querySelector('.steps:not(.last)');
        return {
          width: box('.panel').width,
          lastBottom: box('.steps.last').bottom,
          footerBottom: box('.about').bottom,
          firstScrolls: first.scrollHeight > first.clientHeight,
        };`);
      assert.equal(panel.width, 21 * 16);
      assert.ok(panel.lastBottom <= panel.footerBottom);
      assert.ok(Math.abs(panel.footerBottom - viewHeight) < 1, `footer ends at ${panel.footerBottom}`);
      // At the smallest window the first three steps no longer fit and scroll on their own.
      if (height === 480) assert.ok(panel.firstScrolls);
    });

    it(`follows the ${run.theme.endsWith(':dark') ? 'dark' : 'light'} system theme; pages and preview stay white`, async () => {
      const colours = await session.executeScript(`
        const background = (element) => getComputedStyle(element).backgroundColor;
        const page = document.createElement('div');
        page.className = 'page';
        document.getElementById('pages').append(page);
        const colours = {
          dark: matchMedia('(prefers-color-scheme: dark)').matches,
          body: background(document.body),
          text: getComputedStyle(document.body).color,
          step: background(document.getElementById('step-document')),
          page: background(page),
          preview: background(document.getElementById('preview')),
        };
        page.remove();
        return colours;`);
      const dark = run.theme.endsWith(':dark');
      assert.equal(colours.dark, dark);
      if (dark) {
        assert.ok(luminance(colours.body) < 0.3, colours.body);
        assert.ok(luminance(colours.text) > 0.7, colours.text);
        assert.ok(luminance(colours.step) < 0.3, colours.step);
      } else {
        assert.ok(luminance(colours.body) > 0.9, colours.body);
        assert.ok(luminance(colours.text) < 0.2, colours.text);
      }
      assert.equal(colours.page, 'rgb(255, 255, 255)');
      assert.equal(colours.preview, 'rgb(255, 255, 255)');
    });

    // Captured from the display, as a person sees the window: WebDriver's own screenshot shows
    // only the page, without the menu bar.
    it('takes a screenshot of the window', async () => {
      const png = captureWindow(app);
      assert.deepEqual(pngSize(png), await session.executeScript('return [outerWidth, outerHeight];'));
      mkdirSync(screenshots, { recursive: true });
      const theme = run.theme.endsWith(':dark') ? 'dark' : 'light';
      writeFileSync(join(screenshots, `page-${theme}-${width}x${height}-${run.lang.slice(0, 5)}.png`), png);
    });
  });
}
