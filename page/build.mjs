// Bundles the page into the files the host embeds (index.html, app.js, the signing engine's worker
// and the PDF renderer's worker with its liveness answer) and lists them in manifest.json, which is all the host's build
// reads about them.
//
//   node page/build.mjs OUT_DIR WEBSITE_HOST
//
// WEBSITE_HOST is the build's VELLUMARK_WEBSITE_HOST; the bundle carries it for the texts that
// name the website.
import { build } from 'esbuild';
import { copyFile, mkdir, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const pageDir = dirname(fileURLToPath(import.meta.url));
const [outArgument, websiteHost] = process.argv.slice(2);
if (!outArgument || !websiteHost) {
  console.error('usage: node page/build.mjs OUT_DIR WEBSITE_HOST');
  process.exit(2);
}
const outDir = resolve(outArgument);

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
    define: { 'globalThis.VELLUMARK_WEBSITE_HOST': JSON.stringify(websiteHost) },
  });

await mkdir(outDir, { recursive: true });
await bundle(join(pageDir, 'ui', 'app.js'), 'app.js');
await bundle(join(pageDir, 'engine', 'worker', 'engine-worker.js'), 'engine.worker.js');
await copyFile(join(pageDir, 'index.html'), join(outDir, 'index.html'));
await bundle(join(pageDir, 'ui', 'viewer', 'renderer-worker.js'), 'pdf.worker.min.js');

// Written last: the host's build takes a fresh manifest to mean a complete bundle.
const manifest = {
  files: ['index.html', 'app.js', 'engine.worker.js', 'pdf.worker.min.js'],
  scripts: ['app.js', 'engine.worker.js', 'pdf.worker.min.js'],
};
await writeFile(join(outDir, 'manifest.json'), `${JSON.stringify(manifest, null, 2)}\n`);
