// Independent checks of the engine's output with the openssl command line, through temporary
// files. Each call resolves to openssl's combined output, or rejects with it when openssl fails.
//
//   await verifyCms({ cms, content })           // detached CMS over the content, against the test root
//   await verifyTimestampToken({ token, data }) // RFC 3161 token over the data, against the test root
//   await printDer(bytes, 'cms' | 'ts-query')   // openssl's text form, to check structure

import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pkiPath } from '../../../testdata/pki.js';

async function withFiles(files, run) {
  const directory = await mkdtemp(join(tmpdir(), 'vellumark-openssl-'));
  try {
    const paths = {};
    for (const [name, bytes] of Object.entries(files)) {
      paths[name] = join(directory, name);
      await writeFile(paths[name], bytes);
    }
    return await run(paths);
  } finally {
    await rm(directory, { recursive: true, force: true });
  }
}

function openssl(args) {
  return new Promise((resolve, reject) => {
    execFile('openssl', args, (error, stdout, stderr) => {
      const output = `${stdout}${stderr}`;
      if (error) reject(new Error(`openssl ${args[0]} failed: ${output}`));
      else resolve(output);
    });
  });
}

export function verifyCms({ cms, content }) {
  return withFiles({ 'signature.der': cms, 'content.bin': content }, (paths) =>
    openssl([
      'cms',
      '-verify',
      '-binary',
      '-inform',
      'DER',
      '-in',
      paths['signature.der'],
      '-content',
      paths['content.bin'],
      '-CAfile',
      pkiPath('root.pem'),
      '-out',
      '/dev/null',
    ]),
  );
}

export function verifyTimestampToken({ token, data }) {
  return withFiles({ 'token.der': token, 'data.bin': data }, (paths) =>
    openssl([
      'ts',
      '-verify',
      '-data',
      paths['data.bin'],
      '-in',
      paths['token.der'],
      '-token_in',
      '-CAfile',
      pkiPath('root.pem'),
    ]),
  );
}

export function printDer(bytes, kind) {
  return withFiles({ 'value.der': bytes }, (paths) =>
    kind === 'ts-query'
      ? openssl(['ts', '-query', '-in', paths['value.der'], '-text'])
      : openssl(['cms', '-cmsout', '-print', '-inform', 'DER', '-in', paths['value.der']]),
  );
}
