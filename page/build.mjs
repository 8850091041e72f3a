// Bundles the page into the three files the host embeds: index.html, app.js and the PDF
// renderer's worker.
import { build } from 'esbuild';
import { copyFile, mkdir } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const pageDir = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? join(pageDir, '..', 'build', 'page'));
const require = createRequire(import.meta.url);

await mkdir(outDir, { recursive: true });
await build({
  entryPoints: [join(pageDir, 'ui', 'app.js')],
  outfile: join(outDir, 'app.js'),
  bundle: true,
  format: 'esm',
  minify: true,
  target: ['safari16'],
  legalComments: 'none',
  logLevel: 'warning',
});
await copyFile(join(pageDir, 'index.html'), join(outDir, 'index.html'));
await copyFile(
  require.resolve('pdfjs-dist/build/pdf.worker.min.mjs'),
  join(outDir, 'pdf.worker.min.js'),
);
