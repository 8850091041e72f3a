// Checks a running program's X11 window: its icon is the one installed in the hicolor theme at
// each size the window carries, and the window shows the page (its accent-coloured controls),
// not an empty or failed web view. Usage: node window-check.mjs WINDOW ICON_THEME_DIR APP_ID
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

const [window, themeDir, appId] = process.argv.slice(2);
const run = (command, args) => execFileSync(command, args, { maxBuffer: 64 << 20 });
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const failures = [];

// _NET_WM_ICON: for each image its width, its height, then one ARGB value per pixel.
function windowIcons() {
  const text = run('xprop', ['-id', window, '-notype', '-f', '_NET_WM_ICON', '32c', '=$0+\n', '_NET_WM_ICON'])
    .toString()
    .trim();
  if (!text.startsWith('_NET_WM_ICON=')) return [];
  const values = text.slice('_NET_WM_ICON='.length).split(',').map(Number);
  const icons = [];
  for (let at = 0; at + 2 <= values.length;) {
    const [width, height] = values.slice(at, at + 2);
    icons.push({ width, height, argb: values.slice(at + 2, at + 2 + width * height) });
    at += 2 + width * height;
  }
  return icons;
}

// Mean difference per pixel, colours weighted by their opacity, on a 0–255 scale.
function iconDifference(icon, png) {
  const rgba = run('convert', [png, '-depth', '8', 'rgba:-']);
  let total = 0;
  icon.argb.forEach((value, i) => {
    const a = value >>> 24;
    const channels = [(value >>> 16) & 255, (value >>> 8) & 255, value & 255];
    const b = rgba[i * 4 + 3];
    total += Math.abs(a - b);
    channels.forEach((c, k) => {
      total += Math.abs(c * a - rgba[i * 4 + k] * b) / 255;
    });
  });
  return total / icon.argb.length;
}

// GTK resamples the theme's icon for the window, which blurs the small sizes (a mean difference
// of about 26 at 16 px, 3 at 128 px); the same icon mirrored differs by about 80 at every size.
const MAX_ICON_DIFFERENCE = 40;

const icons = windowIcons();
if (icons.length === 0) failures.push('the window carries no icon');
for (const icon of icons) {
  const png = join(themeDir, `${icon.width}x${icon.height}`, 'apps', `${appId}.png`);
  if (!existsSync(png)) continue;
  const difference = iconDifference(icon, png);
  if (difference > MAX_ICON_DIFFERENCE) {
    failures.push(`the window's ${icon.width} px icon differs from ${png} (${difference.toFixed(1)})`);
  }
}
if (!icons.some((icon) => existsSync(join(themeDir, `${icon.width}x${icon.height}`, 'apps', `${appId}.png`)))) {
  failures.push(`none of the window's icon sizes (${icons.map((icon) => icon.width).join(', ')}) is installed`);
}

// The page has loaded once its accent-coloured controls are drawn: its links alone make about
// 400 such pixels, an empty or failed web view none.
const MIN_ACCENT_PIXELS = 250;
function accentPixels() {
  const ppm = run('import', ['-window', window, '-depth', '8', 'ppm:-']);
  const header = ppm
    .subarray(0, 32)
    .toString('latin1')
    .match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  const pixels = ppm.subarray(header[0].length);
  let count = 0;
  for (let i = 0; i + 2 < pixels.length; i += 3) {
    if (pixels[i + 2] >= 200 && pixels[i + 2] - pixels[i] >= 60) count++;
  }
  return count;
}
let accent = 0;
for (let attempt = 0; attempt < 30 && accent < MIN_ACCENT_PIXELS; attempt++) {
  if (attempt > 0) await sleep(1000);
  accent = accentPixels();
}
if (accent < MIN_ACCENT_PIXELS) {
  failures.push(`the window does not show the page within 30 s (${accent} accent pixels)`);
}

for (const failure of failures) console.error(`FAIL: ${failure}`);
if (failures.length === 0) console.log(`window ${window}: the installed icon at ${icons.length} sizes, the page drawn`);
process.exit(failures.length === 0 ? 0 : 1);
