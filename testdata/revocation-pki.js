// A test PKI for revocation checking, made with openssl into a folder, whose certificates name an
// OCSP responder and CRLs under a base URL (the local services of revocation-server.js, whose
// port is only known once they listen, which is why the PKI is made at test time):
//
//   root          RSA, self-signed; its CRL at BASE/crl/root.crl; its own OCSP responder
//   intermediate  ECDSA P-256, issued by root; OCSP at BASE/ocsp/root, CRL at BASE/crl/root.crl
//   responder     ECDSA P-256, issued by intermediate for OCSP signing (delegated responder)
//   signer        RSA, issued by intermediate; OCSP at BASE/ocsp/intermediate, CRL at
//                 BASE/crl/intermediate.crl
//   revoked       like signer, revoked (keyCompromise) in the intermediate's records
//   crl-signer    like signer with only a CRL distribution point
//   bare-signer   like signer, naming neither a responder nor a CRL
//   tsa           RSA, issued by root, critical timeStamping; CRL at BASE/crl/root.crl
//
// Every end-entity certificate shares one RSA key (leaf.key). Files: NAME.pem and NAME.der,
// KEY.key for the keys (root, intermediate, responder, leaf), per authority an openssl index
// (AUTHORITY-index.txt) and a CRL (AUTHORITY.crl, DER), and, for the tests that need an authority
// saying the signer is revoked, AUTHORITY-index-signer-revoked.txt and
// AUTHORITY-signer-revoked.crl.
//
//   node testdata/revocation-pki.js FOLDER http://127.0.0.1:PORT

import { execFile } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const revocationCertificates = {
  root: { key: 'root', issuer: 'root', serial: 0x1000, subject: '/C=ES/CN=Vellumark Revocation Test Root' },
  intermediate: {
    key: 'intermediate',
    issuer: 'root',
    serial: 0x1001,
    subject: '/C=ES/O=Vellumark Pruebas S.L./CN=Vellumark Revocation Test CA',
  },
  responder: {
    key: 'responder',
    issuer: 'intermediate',
    serial: 0x2001,
    subject: '/C=ES/CN=Vellumark Revocation Test OCSP Responder',
  },
  signer: { key: 'leaf', issuer: 'intermediate', serial: 0x2002, subject: '/C=ES/CN=Firmante Revocable' },
  revoked: { key: 'leaf', issuer: 'intermediate', serial: 0x2003, subject: '/C=ES/CN=Firmante Revocado' },
  'crl-signer': { key: 'leaf', issuer: 'intermediate', serial: 0x2004, subject: '/C=ES/CN=Firmante Con CRL' },
  'bare-signer': { key: 'leaf', issuer: 'intermediate', serial: 0x2005, subject: '/C=ES/CN=Firmante Sin Datos' },
  tsa: { key: 'leaf', issuer: 'root', serial: 0x1002, subject: '/C=ES/CN=Vellumark Revocation Test TSA' },
};

function extensions(base) {
  const intermediateOcsp = `authorityInfoAccess = OCSP;URI:${base}/ocsp/intermediate`;
  const intermediateCrl = `crlDistributionPoints = URI:${base}/crl/intermediate.crl`;
  const leaf = [
    'basicConstraints = critical, CA:FALSE',
    'keyUsage = critical, digitalSignature, nonRepudiation',
    'extendedKeyUsage = clientAuth, emailProtection',
    'subjectKeyIdentifier = hash',
    'authorityKeyIdentifier = keyid',
  ];
  return `
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
authorityInfoAccess = OCSP;URI:${base}/ocsp/root
crlDistributionPoints = URI:${base}/crl/root.crl

[responder]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = OCSPSigning
noCheck = ignored

[signer]
${[...leaf, intermediateOcsp, intermediateCrl].join('\n')}

[revoked]
${[...leaf, intermediateOcsp, intermediateCrl].join('\n')}

[crl-signer]
${[...leaf, intermediateCrl].join('\n')}

[bare-signer]
${leaf.join('\n')}

[tsa]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
crlDistributionPoints = URI:${base}/crl/root.crl
`;
}

const serialHex = (serial) => serial.toString(16).toUpperCase().padStart(4, '0');

// openssl's index format, as `openssl ocsp -index` and `openssl ca -gencrl` read it.
function indexFor(authority, revokedNames) {
  const lines = Object.entries(revocationCertificates)
    .filter(([name, certificate]) => certificate.issuer === authority && name !== authority)
    .map(([name, certificate]) => {
      const revocation = revokedNames.includes(name) ? 'R' : 'V';
      const when = revocation === 'R' ? '240101000000Z,keyCompromise' : '';
      return `${revocation}\t491231235959Z\t${when}\t${serialHex(certificate.serial)}\tunknown\t${certificate.subject}`;
    });
  return `${lines.join('\n')}\n`;
}

function caConfig(folder, authority, index) {
  return `
[ca]
default_ca = authority
[authority]
database = ${join(folder, index)}
crlnumber = ${join(folder, `${authority}-crlnumber`)}
certificate = ${join(folder, `${authority}.pem`)}
private_key = ${join(folder, `${authority}.key`)}
default_md = sha256
default_crl_days = 7
`;
}

async function makeCrl(folder, authority, index, output) {
  const config = join(folder, `${output}.cnf`);
  await writeFile(config, caConfig(folder, authority, index));
  await writeFile(join(folder, `${authority}-crlnumber`), '01\n');
  const pem = join(folder, `${output}.pem`);
  await run('openssl', ['ca', '-gencrl', '-batch', '-config', config, '-out', pem]);
  await run('openssl', ['crl', '-in', pem, '-outform', 'DER', '-out', join(folder, output)]);
}

export async function makeRevocationPki(folder, base) {
  await mkdir(folder, { recursive: true });
  const file = (name) => join(folder, name);
  await writeFile(file('extensions.cnf'), extensions(base));
  await run('openssl', ['genpkey', '-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:2048', '-out', file('root.key')]);
  await run('openssl', ['genpkey', '-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:2048', '-out', file('leaf.key')]);
  for (const key of ['intermediate', 'responder']) {
    await run('openssl', [
      'genpkey',
      '-algorithm',
      'EC',
      '-pkeyopt',
      'ec_paramgen_curve:P-256',
      '-out',
      file(`${key}.key`),
    ]);
  }
  for (const [name, certificate] of Object.entries(revocationCertificates)) {
    const issuerOptions =
      certificate.issuer === name
        ? ['-key', file(`${certificate.key}.key`)]
        : ['-CA', file(`${certificate.issuer}.pem`), '-CAkey', file(`${certificate.issuer}.key`)];
    const request = file(`${name}.csr`);
    await run('openssl', [
      'req',
      '-new',
      '-key',
      file(`${certificate.key}.key`),
      '-subj',
      certificate.subject,
      '-out',
      request,
    ]);
    await run('openssl', [
      'x509',
      '-req',
      '-in',
      request,
      ...issuerOptions,
      '-set_serial',
      `0x${serialHex(certificate.serial)}`,
      '-days',
      '3650',
      '-sha256',
      '-extfile',
      file('extensions.cnf'),
      '-extensions',
      name,
      '-out',
      file(`${name}.pem`),
    ]);
    await run('openssl', ['x509', '-in', file(`${name}.pem`), '-outform', 'DER', '-out', file(`${name}.der`)]);
  }
  for (const authority of ['root', 'intermediate']) {
    await writeFile(file(`${authority}-index.txt`), indexFor(authority, ['revoked']));
    await writeFile(file(`${authority}-index-signer-revoked.txt`), indexFor(authority, ['revoked', 'signer']));
    await makeCrl(folder, authority, `${authority}-index.txt`, `${authority}.crl`);
    await makeCrl(folder, authority, `${authority}-index-signer-revoked.txt`, `${authority}-signer-revoked.crl`);
  }
  return revocationPkiIn(folder);
}

// The PKI made in a folder: paths and DER bytes by certificate name.
export function revocationPkiIn(folder) {
  const path = (name) => join(folder, name);
  return {
    folder,
    path,
    der: async (name) => new Uint8Array(await readFile(path(`${name}.der`))),
    // End-entity first, root last.
    async chain(name) {
      const chain = [];
      for (let at = name; ; at = revocationCertificates[at].issuer) {
        chain.push(await this.der(at));
        if (revocationCertificates[at].issuer === at) return chain;
      }
    },
    privateKeyPem: (name) => readFile(path(`${revocationCertificates[name].key}.key`), 'utf8'),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [folder, base] = process.argv.slice(2);
  if (!folder || !base) throw new Error('usage: node testdata/revocation-pki.js FOLDER BASE-URL');
  await makeRevocationPki(folder, base);
}
