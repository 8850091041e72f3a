import fc from 'fast-check';
import { writeFileSync, mkdirSync } from 'node:fs';
import { preparePdf, countSignatures, loadPdf } from '../page/engine/pdf/pdf-document.js';
import { readCrossReference } from '../page/engine/pdf/cross-reference.js';
import { signPdf } from '../page/engine/sign-pdf.js';
import { softwareSigner } from '../page/engine/testing/software-signer.js';
import { mutatedInputs, PDF_TOKENS, isOwnError } from '../page/engine/testing/fuzz.js';
import { pdfSeeds } from '../page/engine/testing/fuzz-seeds.js';
const seeds = await pdfSeeds();
const n = Number(process.argv[2] ?? 2000);
const signer = softwareSigner();
const groups = new Map();
mkdirSync('/tmp/fz-found', { recursive: true });
const samples = fc.sample(mutatedInputs(seeds, PDF_TOKENS), { numRuns: n, seed: Number(process.argv[3] ?? Date.now() % 1e9) });
let slow = 0;
for (const bytes of samples) {
  for (const [label, f] of [['prepare', async (b) => { const p = await preparePdf(b); await countSignatures(p); }], ['count', countSignatures], ['xref', readCrossReference], ['sign', async (b) => { try { await loadPdf(b); } catch { return; } await signPdf(b, signer, {}); }]]) {
    const t = performance.now();
    try { await f(bytes); } catch (e) {
      if (!isOwnError(e)) {
        const key = `${label} ${e?.constructor?.name}: ${String(e?.message).slice(0,80)} @ ${String(e?.stack).split('\n')[1]?.trim()}`;
        if (!groups.has(key)) { groups.set(key, 0); writeFileSync(`/tmp/fz-found/${label}-${groups.size}.pdf`, bytes); }
        groups.set(key, groups.get(key) + 1);
      }
    }
    const dt = performance.now() - t; if (dt > 2000) { slow++; writeFileSync(`/tmp/fz-found/slow-${label}-${slow}.pdf`, bytes); }
  }
}
for (const [k, v] of groups) console.log(v, k);
console.log('slow', slow);
