import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { keyNameOf, pkiPath } from '../../../testdata/pki.js';

// A throwaway NSS database holding identities of the test PKI, each under its own name as
// nickname with its key, and the CA certificates of their chains. By default it is the database
// poppler's pdfsig reads: the test signer under NSS_SIGNER, so that pdfsig can sign, and the test
// root trusted, so that pdfsig reports on certificates as well as signatures. The program's own
// tests give it the identities they need and leave the root untrusted, as a browser's database
// holds a personal certificate from a CA it was never told to trust.
export const NSS_SIGNER = 'signer';

const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });

export function createNssDatabase(folder, { identities = [NSS_SIGNER], trustRoot = true } = {}) {
  const database = `sql:${folder}`;
  mkdirSync(folder, { recursive: true });
  run('certutil', ['-N', '-d', database, '--empty-password']);
  // The key bundles stay outside the database's folder, which may be a home's ~/.pki/nssdb.
  const bundles = mkdtempSync(join(tmpdir(), 'vellumark-nss-'));
  try {
    for (const name of identities) {
      const bundle = join(bundles, `${name}.p12`);
      run('openssl', [
        'pkcs12',
        '-export',
        '-in',
        pkiPath(`${name}.pem`),
        '-inkey',
        pkiPath(`${keyNameOf(name)}.key.pem`),
        '-name',
        name,
        '-passout',
        'pass:',
        '-out',
        bundle,
      ]);
      run('pk12util', ['-i', bundle, '-d', database, '-W', '']);
    }
  } finally {
    rmSync(bundles, { recursive: true, force: true });
  }
  run('certutil', ['-A', '-d', database, '-n', 'intermediate', '-t', ',,', '-i', pkiPath('intermediate.pem')]);
  run('certutil', ['-A', '-d', database, '-n', 'root', '-t', trustRoot ? 'CT,C,C' : ',,', '-i', pkiPath('root.pem')]);
  return folder;
}

/** pdfsig's arguments for signing `input` into `output` as NSS_SIGNER of the database in `folder`. */
export const pdfsigSigningArguments = (folder, input, output) => [
  '-add-signature',
  '-nssdir',
  `sql:${folder}`,
  '-nick',
  NSS_SIGNER,
  '-digest',
  'SHA256',
  input,
  output,
];
