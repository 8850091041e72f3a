// Apache PDFBox (Debian's libpdfbox2-java) as a second reader of the document security store:
// pdfbox/ReadSecurityStore.java, compiled once per test process.
//
//   await pdfboxSecurityStore(bytes) → { store: [certs, ocsps, crls] | null, vri: [keys],
//                                        signatures: [{ subFilter, key }] }

import { mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { run, withTemporaryFolder } from './pdf-tools.js';

const source = fileURLToPath(new URL('./pdfbox/ReadSecurityStore.java', import.meta.url));
const libraries = ['pdfbox2', 'fontbox2', 'commons-logging'].map((name) => `/usr/share/java/${name}.jar`);
let compiled;

function compile() {
  compiled ??= (async () => {
    const classes = await mkdtemp(join(tmpdir(), 'vellumark-pdfbox-'));
    await run('javac', ['-d', classes, '-cp', libraries.join(':'), source]);
    return classes;
  })();
  return compiled;
}

export async function pdfboxSecurityStore(bytes) {
  const classes = await compile();
  const { stdout } = await withTemporaryFolder(async (folder) => {
    const file = join(folder, 'document.pdf');
    await writeFile(file, bytes);
    return run('java', ['-cp', [classes, ...libraries].join(':'), 'ReadSecurityStore', file]);
  });
  const lines = stdout
    .trim()
    .split('\n')
    .map((line) => line.split(' '));
  const store = lines.find(([kind]) => kind === 'store');
  return {
    store: store ? store.slice(1).map(Number) : null,
    vri: lines.filter(([kind]) => kind === 'vri').map(([, key]) => key),
    signatures: lines.filter(([kind]) => kind === 'signature').map(([, subFilter, key]) => ({ subFilter, key })),
  };
}
