import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

// Runs the Debian PDF tools on bytes through a throwaway folder.

export const run = promisify(execFile);

export async function withTemporaryFolder(work) {
  const folder = await mkdtemp(join(tmpdir(), 'vellumark-pdf-'));
  try {
    return await work(folder);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

async function qpdfCopy(bytes, options) {
  return withTemporaryFolder(async (folder) => {
    const input = join(folder, 'in.pdf');
    const output = join(folder, 'out.pdf');
    await writeFile(input, bytes);
    await run('qpdf', [...options, input, output]);
    return new Uint8Array(await readFile(output));
  });
}

// The same document with cross-reference streams and object streams.
export const objectStreamCopy = (bytes) => qpdfCopy(bytes, ['--object-streams=generate']);

// The same document encrypted with an empty user password.
export const encryptedCopy = (bytes) => qpdfCopy(bytes, ['--encrypt', '', 'owner', '256', '--']);
