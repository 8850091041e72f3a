// Checks an X.509-style signature (an AlgorithmIdentifier, the signature bits, the signed bytes)
// against a subjectPublicKeyInfo with Web Crypto: RSA PKCS #1 v1.5, RSA-PSS and ECDSA on the
// NIST curves, with SHA-1 and the SHA-2 family.

import { Tag, integerOf, oidOf, readDer } from '../cms/der-reader.js';

const hashes = {
  '1.3.14.3.2.26': 'SHA-1',
  '2.16.840.1.101.3.4.2.1': 'SHA-256',
  '2.16.840.1.101.3.4.2.2': 'SHA-384',
  '2.16.840.1.101.3.4.2.3': 'SHA-512',
};
const rsaPkcs1 = {
  '1.2.840.113549.1.1.5': 'SHA-1',
  '1.2.840.113549.1.1.11': 'SHA-256',
  '1.2.840.113549.1.1.12': 'SHA-384',
  '1.2.840.113549.1.1.13': 'SHA-512',
};
const ecdsa = {
  '1.2.840.10045.4.1': 'SHA-1',
  '1.2.840.10045.4.3.2': 'SHA-256',
  '1.2.840.10045.4.3.3': 'SHA-384',
  '1.2.840.10045.4.3.4': 'SHA-512',
};
const rsaPss = '1.2.840.113549.1.1.10';
const mgf1 = '1.2.840.113549.1.1.8';
const curves = {
  '1.2.840.10045.3.1.7': { name: 'P-256', size: 32 },
  '1.3.132.0.34': { name: 'P-384', size: 48 },
  '1.3.132.0.35': { name: 'P-521', size: 66 },
};
const ecPublicKey = '1.2.840.10045.2.1';
const rsaKeys = ['1.2.840.113549.1.1.1', rsaPss];

// The hash of an RSA-PSS AlgorithmIdentifier's parameters; the mask must use the same hash, as
// Web Crypto's RSA-PSS does.
function pssParameters(parameters) {
  let hash = 'SHA-1';
  let maskHash = 'SHA-1';
  let saltLength = 20;
  for (const field of parameters?.children ?? []) {
    const inner = field.children[0];
    if (field.isContext(0)) hash = hashes[oidOf(inner.children[0])];
    if (field.isContext(1)) {
      if (oidOf(inner.children[0]) !== mgf1) throw new Error('RSA-PSS with a mask other than MGF1 is not supported');
      maskHash = hashes[oidOf(inner.children[1].children[0])];
    }
    if (field.isContext(2)) saltLength = Number(integerOf(inner));
  }
  if (!hash || hash !== maskHash) throw new Error('RSA-PSS with these hash parameters is not supported');
  return { hash, saltLength };
}

// ECDSA-Sig-Value (a SEQUENCE of r and s) as Web Crypto's fixed-size r ‖ s.
function rawEcdsaSignature(signature, size) {
  const [r, s] = readDer(signature).children;
  const raw = new Uint8Array(2 * size);
  [r, s].forEach((integer, index) => {
    if (!integer?.is(Tag.INTEGER)) throw new Error('the ECDSA signature is not a pair of INTEGERs');
    let digits = integer.content;
    while (digits.length > size && digits[0] === 0) digits = digits.subarray(1);
    if (digits.length > size) throw new Error('the ECDSA signature does not fit its curve');
    raw.set(digits, (index + 1) * size - digits.length);
  });
  return raw;
}

function algorithmName(algorithm) {
  return oidOf(algorithm.children[0]);
}

// Whether the signature verifies. A malformed signature value, or a key of another kind than
// the algorithm's, verifies nothing; an algorithm or curve outside those named above throws.
export async function verifySignature({ algorithm, signature, data, subjectPublicKeyInfo }) {
  const { subtle } = globalThis.crypto;
  const id = algorithmName(algorithm);
  const spki = readDer(subjectPublicKeyInfo);
  const keyType = oidOf(spki.children[0].children[0]);
  let importAs;
  let verifyAs;
  let value = signature;
  const isRsaAlgorithm = rsaPkcs1[id] !== undefined || id === rsaPss;
  if (isRsaAlgorithm && !rsaKeys.includes(keyType)) return false;
  if (ecdsa[id] && keyType !== ecPublicKey) return false;
  if (rsaPkcs1[id]) {
    importAs = { name: 'RSASSA-PKCS1-v1_5', hash: rsaPkcs1[id] };
    verifyAs = importAs;
  } else if (id === rsaPss) {
    const { hash, saltLength } = pssParameters(algorithm.children[1]);
    importAs = { name: 'RSA-PSS', hash };
    verifyAs = { name: 'RSA-PSS', saltLength };
  } else if (ecdsa[id]) {
    const curve = keyType === ecPublicKey ? curves[oidOf(spki.children[0].children[1])] : undefined;
    if (!curve) throw new Error(`the ECDSA key is on a curve that is not supported`);
    importAs = { name: 'ECDSA', namedCurve: curve.name };
    verifyAs = { name: 'ECDSA', hash: ecdsa[id] };
    try {
      value = rawEcdsaSignature(signature, curve.size);
    } catch {
      return false;
    }
  } else {
    throw new Error(`the signature algorithm ${id} is not supported`);
  }
  let key;
  try {
    key = await subtle.importKey('spki', subjectPublicKeyInfo, importAs, false, ['verify']);
  } catch (error) {
    throw new Error(`the ${importAs.name} public key cannot be used: ${error.message}`);
  }
  return subtle.verify(verifyAs, key, value, data);
}
