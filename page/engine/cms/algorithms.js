// The digest and signature algorithms a signature, a certificate, an OCSP response or a CRL may
// name, and their check with Web Crypto: RSA PKCS #1 v1.5, RSA-PSS and ECDSA on the NIST curves.

import '#web-crypto';
import { concatBytes } from '../bytes.js';
import { DerValue, Tag, integerOf, oidOf, readDer } from './der-reader.js';
import { nullValue, objectIdentifier, sequence } from './der-writer.js';

export const digestNames = {
  '2.16.840.1.101.3.4.2.1': 'SHA-256',
  '2.16.840.1.101.3.4.2.2': 'SHA-384',
  '2.16.840.1.101.3.4.2.3': 'SHA-512',
};

// Digests a signer may have used that are not checked here: reported, never guessed.
export const refusedDigestNames = {
  '1.3.14.3.2.26': 'SHA-1',
  '1.2.840.113549.2.5': 'MD5',
  '2.16.840.1.101.3.4.2.4': 'SHA-224',
};

const SHA1 = '1.3.14.3.2.26';
const RSA_ENCRYPTION = '1.2.840.113549.1.1.1';
const RSASSA_PSS = '1.2.840.113549.1.1.10';
const EC_PUBLIC_KEY = '1.2.840.10045.2.1';
const MGF1 = '1.2.840.113549.1.1.8';

const rsaWith = {
  '1.2.840.113549.1.1.5': 'SHA-1',
  '1.2.840.113549.1.1.11': 'SHA-256',
  '1.2.840.113549.1.1.12': 'SHA-384',
  '1.2.840.113549.1.1.13': 'SHA-512',
};
const ecdsaWith = {
  '1.2.840.10045.4.1': 'SHA-1',
  '1.2.840.10045.4.3.2': 'SHA-256',
  '1.2.840.10045.4.3.3': 'SHA-384',
  '1.2.840.10045.4.3.4': 'SHA-512',
};
const curves = {
  '1.2.840.10045.3.1.7': { name: 'P-256', size: 32 },
  '1.3.132.0.34': { name: 'P-384', size: 48 },
  '1.3.132.0.35': { name: 'P-521', size: 66 },
};

export class UnsupportedAlgorithm extends Error {}

export function digestNameOf(algorithmIdentifier) {
  const oid = oidOf(algorithmIdentifier?.child(0));
  if (digestNames[oid]) return digestNames[oid];
  throw new UnsupportedAlgorithm(`the digest algorithm ${refusedDigestNames[oid] ?? oid} is not supported`);
}

export async function digest(name, ...parts) {
  return new Uint8Array(
    await globalThis.crypto.subtle.digest(name, parts.length === 1 ? parts[0] : concatBytes(...parts)),
  );
}

function pssParameters(parameters, hashes) {
  // RSASSA-PSS-params: every field explicit-tagged and defaulting to SHA-1.
  let hash = 'SHA-1';
  let saltLength = 20;
  let maskHash = 'SHA-1';
  for (const field of parameters?.constructed ? parameters.children : []) {
    const inner = field.child(0);
    if (field.tag === 0xa0) hash = hashes[oidOf(inner?.child(0))] ?? 'unknown';
    if (field.tag === 0xa1) {
      if (oidOf(inner?.child(0)) !== MGF1) throw new UnsupportedAlgorithm('the RSA-PSS mask generation is not MGF1');
      maskHash = hashes[oidOf(inner.child(1)?.child(0))] ?? 'unknown';
    }
    if (field.tag === 0xa2) saltLength = Number(integerOf(inner));
  }
  if (!Object.values(hashes).includes(hash) || maskHash !== hash) {
    throw new UnsupportedAlgorithm(
      'RSA-PSS parameters other than one accepted digest for both hashing and masking are not supported',
    );
  }
  return { hash, saltLength };
}

// An ECDSA-Sig-Value (SEQUENCE of r and s) as Web Crypto's fixed-width r ‖ s.
function rawEcdsaSignature(signature, size) {
  const value = readDer(signature);
  const [r, s] = value.is(Tag.SEQUENCE) ? value.children : [];
  if (!r?.is(Tag.INTEGER) || !s?.is(Tag.INTEGER))
    throw new Error('the ECDSA signature is not a SEQUENCE of two INTEGERs');
  const raw = new Uint8Array(2 * size);
  [r, s].forEach((integer, index) => {
    let content = integer.content;
    while (content.length > 1 && content[0] === 0) content = content.subarray(1);
    if (content.length > size) throw new Error('an ECDSA signature value is longer than its curve');
    raw.set(content, (index + 1) * size - content.length);
  });
  return raw;
}

// subjectPublicKeyInfo → what Web Crypto needs to import the key, for the signature algorithm named
// by the signer (`signatureAlgorithm`, with `digestName` from a SignerInfo's digestAlgorithm where
// the signature algorithm names no digest of its own, as rsaEncryption does); null when the
// algorithm is for another kind of key.
function verificationOf(subjectPublicKeyInfo, signatureAlgorithm, digestName, acceptSha1) {
  const keyAlgorithm = subjectPublicKeyInfo.child(0);
  const keyOid = oidOf(keyAlgorithm?.child(0));
  const signatureOid = oidOf(signatureAlgorithm?.child(0));
  const accepted = (hash) => (hash === 'SHA-1' && !acceptSha1 ? undefined : hash);
  const isRsa = rsaWith[signatureOid] !== undefined || signatureOid === RSASSA_PSS;
  const isEcdsa = ecdsaWith[signatureOid] !== undefined;
  if (keyOid === RSA_ENCRYPTION || keyOid === RSASSA_PSS) {
    if (isEcdsa) return null;
    // Web Crypto imports RSA keys under rsaEncryption only; the key itself is the same.
    const spki = keyOid === RSA_ENCRYPTION ? subjectPublicKeyInfo.encoded : rsaEncryptionSpki(subjectPublicKeyInfo);
    if (signatureOid === RSASSA_PSS) {
      const hashes = acceptSha1 ? { [SHA1]: 'SHA-1', ...digestNames } : digestNames;
      const { hash, saltLength } = pssParameters(signatureAlgorithm.child(1), hashes);
      return { spki, importAs: { name: 'RSA-PSS', hash }, verifyAs: { name: 'RSA-PSS', saltLength } };
    }
    const hash = accepted(rsaWith[signatureOid]) ?? (signatureOid === RSA_ENCRYPTION ? digestName : undefined);
    if (!hash) throw new UnsupportedAlgorithm(`the signature algorithm ${signatureOid} is not supported`);
    return { spki, importAs: { name: 'RSASSA-PKCS1-v1_5', hash }, verifyAs: { name: 'RSASSA-PKCS1-v1_5' } };
  }
  if (keyOid === EC_PUBLIC_KEY) {
    if (isRsa) return null;
    const curve = curves[oidOf(keyAlgorithm.child(1))];
    if (!curve) throw new UnsupportedAlgorithm('the signer key is on an elliptic curve that is not supported');
    const hash = accepted(ecdsaWith[signatureOid]) ?? (signatureOid === EC_PUBLIC_KEY ? digestName : undefined);
    if (!hash) throw new UnsupportedAlgorithm(`the signature algorithm ${signatureOid} is not supported`);
    return {
      spki: subjectPublicKeyInfo.encoded,
      importAs: { name: 'ECDSA', namedCurve: curve.name },
      verifyAs: { name: 'ECDSA', hash },
      curveSize: curve.size,
    };
  }
  if (isRsa || isEcdsa) return null;
  throw new UnsupportedAlgorithm(`the key algorithm ${keyOid} is not supported`);
}

// The key under rsaEncryption: an RSASSA-PSS key is the same RSA key.
function rsaEncryptionSpki(subjectPublicKeyInfo) {
  return sequence(sequence(objectIdentifier(RSA_ENCRYPTION), nullValue()), subjectPublicKeyInfo.child(1).encoded);
}

// Whether `signature` verifies over `data` with the key; false for a key of another kind than the
// algorithm's. Throws UnsupportedAlgorithm when the algorithm cannot be checked here (SHA-1 only
// counts with `acceptSha1`), and an error when the key or the signature is malformed.
export async function verifySignature({
  subjectPublicKeyInfo,
  signatureAlgorithm,
  digestName,
  signature,
  data,
  acceptSha1 = false,
}) {
  if (!(subjectPublicKeyInfo instanceof DerValue)) throw new Error('the key is missing');
  const verification = verificationOf(subjectPublicKeyInfo, signatureAlgorithm, digestName, acceptSha1);
  if (!verification) return false;
  const { spki, importAs, verifyAs, curveSize } = verification;
  let key;
  try {
    key = await globalThis.crypto.subtle.importKey('spki', spki, importAs, false, ['verify']);
  } catch (error) {
    throw new Error(`the public key cannot be used: ${error.message}`);
  }
  const value = curveSize ? rawEcdsaSignature(signature, curveSize) : signature;
  return globalThis.crypto.subtle.verify(verifyAs, key, value, data);
}

// Whether a signed structure (a certificate, an OCSP response, a CRL: its `tbs` bytes,
// `signatureAlgorithm` and `signature`) verifies with the key, as verifySignature says.
export function verifySigned(signed, subjectPublicKeyInfo, options = {}) {
  const { tbs: data, signatureAlgorithm, signature } = signed;
  return verifySignature({ subjectPublicKeyInfo, signatureAlgorithm, signature, data, ...options });
}
