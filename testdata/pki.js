// Access to the committed test PKI (written by make-pki.js). Node only.
//
//   import { certificateDer, chainDer, pkiPath, privateKeyPkcs8 } from '../testdata/pki.js';
//   certificateDer('signer')     → Uint8Array, the DER certificate
//   chainDer('signer')           → [signer, intermediate, root] as DER, end-entity first
//   pkiPath('root.pem')          → absolute path, e.g. for `openssl … -CAfile`
//   privateKeyPkcs8('signer')    → Uint8Array, the PKCS #8 DER of an RSA key (root, intermediate,
//                                  signer, tsa, other)
//   keyNameOf('version-1')       → 'signer': the key that belongs to a certificate
//
// Certificates: root, intermediate, tsa (root-issued, critical timeStamping), signer (the main
// identity), and the reader's cases; see index.json for the full list.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const directory = new URL('./pki/', import.meta.url);
const index = JSON.parse(readFileSync(new URL('index.json', directory), 'utf8'));

export function pkiPath(file) {
  return fileURLToPath(new URL(file, directory));
}

function entry(name) {
  if (!(name in index)) throw new Error(`the test PKI has no certificate ${name}`);
  return index[name];
}

export function certificateDer(name) {
  entry(name);
  return new Uint8Array(readFileSync(new URL(`${name}.der`, directory)));
}

export function chainDer(name) {
  const chain = [certificateDer(name)];
  for (let at = name; entry(at).issuer !== at; at = entry(at).issuer) chain.push(certificateDer(entry(at).issuer));
  return chain;
}

export function keyNameOf(name) {
  return entry(name).key;
}

export function privateKeyPkcs8(keyName) {
  const pem = readFileSync(new URL(`${keyName}.key.pem`, directory), 'utf8');
  return new Uint8Array(Buffer.from(pem.replace(/-----[^-]+-----|\s/g, ''), 'base64'));
}
