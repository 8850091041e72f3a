// Bundles the page into the four files the host embeds: index.html, app.js, the signing engine's
// worker and the PDF renderer's worker.
import { build } from 'esbuild';
import { copyFile, mkdir } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const pageDir = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? join(pageDir, '..', 'build', 'page'));
const require = createRequire(import.meta.url);

const bundle = (entry, outfile) =>
  build({
    entryPoints: [entry],
    outfile: join(outDir, outfile),
    bundle: true,
    format: 'esm',
    minify: true,
    target: ['safari16'],
    legalComments: 'none',
    logLevel: 'warning',
  });

await mkdir(outDir, { recursive: true });
await bundle(join(pageDir, 'ui', 'app.js'), 'app.js');
await bundle(join(pageDir, 'engine', 'worker', 'engine-worker.js'), 'engine.worker.js');
await copyFile(join(pageDir, 'index.html'), join(outDir, 'index.html'));
await copyFile(
  require.resolve('pdfjs-dist/build/pdf.worker.min.mjs'),
  join(outDir, 'pdf.worker.min.js'),
);
