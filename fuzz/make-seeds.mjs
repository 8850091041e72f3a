// Writes the seed corpus of every libFuzzer target into FOLDER/TARGET/: the test PKI, the golden
// signed attributes, the local authority's replies, version documents, header values and
// command requests, plus every input kept in fuzz/regressions/TARGET/.
//
//   node fuzz/make-seeds.mjs FOLDER

import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTimestampRequest } from '../page/engine/cms/timestamp.js';
import { startTsa, tsaShapes } from '../testdata/tsa-server.js';

const root = fileURLToPath(new URL('..', import.meta.url));
const folder = process.argv[2];
if (!folder) {
  console.error('usage: node fuzz/make-seeds.mjs FOLDER');
  process.exit(2);
}

const text = (value) => new TextEncoder().encode(value);
const pki = join(root, 'testdata', 'pki');
const certificates = readdirSync(pki)
  .filter((name) => name.endsWith('.der'))
  .map((name) => readFileSync(join(pki, name)));
const signedAttributes = readFileSync(join(root, 'testdata', 'golden', 'signed-attributes.der'));

const replies = [];
for (const shape of tsaShapes) {
  const tsa = await startTsa({ shape });
  try {
    replies.push(
      await tsa.transport(buildTimestampRequest(new Uint8Array(32).fill(0xab), Uint8Array.of(0x41, 1, 2, 3))),
    );
  } finally {
    await tsa.close();
  }
}

// The command channel target reads, in order: path, method choice, origin, content type, body
// (FuzzedDataProvider takes its length-prefixed strings from the front, flags from the back).
const request = (path, body) => text(`${path}\\\n${body}`);

const seeds = {
  der_reader: [...certificates, signedAttributes, ...replies],
  signed_attributes: [signedAttributes, ...replies.slice(0, 1)],
  update_document: [
    '{"version": "0.3.5"}',
    '{"version": "18446744073709551615.0.0", "notes": [1, {"a": null}]}',
    '{"version": 3}',
    '0.3.4\n0.3.10',
    '1.0\n1.0.0',
  ].map(text),
  tsa_reply_type: [
    'application/timestamp-reply',
    'Application/TimeStamp-Reply; charset=binary',
    '  application/timestamp-reply  ',
    'text/html',
  ].map(text),
  command_channel: [
    request('/track', '{"event":"signed"}'),
    request('/sign_signed_attributes', '{"certificate":[48,3,2,1,0],"signedAttributes":[49,0]}'),
    request('/timestamp', '0\u0000'),
  ],
  file_headers: ['-signed', '-firmado', '-signed\u0000/tmp/a.pdf\\\n/tmp/b.PDF'].map(text),
};

for (const [target, inputs] of Object.entries(seeds)) {
  const directory = join(folder, target);
  mkdirSync(directory, { recursive: true });
  inputs.forEach((bytes, index) => writeFileSync(join(directory, `seed-${index}`), bytes));
  const regressions = join(root, 'fuzz', 'regressions', target);
  if (existsSync(regressions)) {
    for (const name of readdirSync(regressions)) copyFileSync(join(regressions, name), join(directory, name));
  }
}
