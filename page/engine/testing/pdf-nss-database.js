import { join } from 'node:path';
import { pkiPath } from '../../../testdata/pki.js';
import { run } from './pdf-tools.js';

// A throwaway NSS database for poppler's pdfsig: the test root trusted, so that
// pdfsig reports on certificates as well as signatures, and the test signer's
// key and certificate under the nickname NSS_SIGNER, so that pdfsig can sign.
export const NSS_SIGNER = 'signer';

export async function createNssDatabase(folder) {
  const database = `sql:${folder}`;
  const bundle = join(folder, 'signer.p12');
  await run('certutil', ['-N', '-d', database, '--empty-password']);
  await run('openssl', [
    'pkcs12',
    '-export',
    '-in',
    pkiPath('signer.pem'),
    '-inkey',
    pkiPath('signer.key.pem'),
    '-certfile',
    pkiPath('intermediate.pem'),
    '-name',
    NSS_SIGNER,
    '-passout',
    'pass:',
    '-out',
    bundle,
  ]);
  await run('pk12util', ['-i', bundle, '-d', database, '-W', '']);
  await run('certutil', ['-A', '-n', 'root', '-t', 'CT,C,C', '-i', pkiPath('root.pem'), '-d', database]);
  return folder;
}
