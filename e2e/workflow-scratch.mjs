import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { textPdf } from '../page/engine/testing/pdf-fixtures.js';
import { launchProgram, makeIdentityHome, openThroughDialog, pagesShown, pointerTo, sleep, writeFiles } from './workflow-helpers.js';
const fixture = mkdtempSync(join(tmpdir(), 'vm-scratch-'));
const home = makeIdentityHome(join(fixture, 'home'), ['signer']);
writeFiles(home, { 'a.pdf': await textPdf(4) });
const app = await launchProgram({ home });
try {
  await openThroughDialog(app, join(home, 'a.pdf'));
  await pagesShown(app, 4);
  await app.session.executeScript(`window.errs=[]; const e=console.error; console.error=(...a)=>{window.errs.push(a.map(String).join(' ')); e(...a)};`);
  const w = () => app.session.executeScript(`return [document.getElementById('zoom').value, document.querySelector('#pages .page').getBoundingClientRect().width, document.getElementById('viewer').clientWidth, window.errs]`);
  console.log(await w());
  await app.session.executeScript(`document.getElementById('zoom-in').click()`);
  for (let i = 0; i < 5; i++) { await sleep(500); console.log(await w()); }
  await pointerTo(app, 300, 300);
  app.xdotool('keydown', 'ctrl'); app.xdotool('click', '4'); app.xdotool('keyup', 'ctrl');
  for (let i = 0; i < 5; i++) { await sleep(500); console.log(await w()); }
} finally { await app.close(); rmSync(fixture, { recursive: true, force: true }); }
