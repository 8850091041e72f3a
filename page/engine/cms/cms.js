// Builds the detached CAdES SignedData of a PDF signature. The private key stays with the host:
// the signer record signs the DER signed attributes, and its answer is checked against the
// certificate before anything else is done with it.

import '#web-crypto';
import { concatBytes } from '../bytes.js';
import { decodeCanonicalDer, sha256 } from './der.js';
import {
  contextTag,
  nullValue,
  objectIdentifier,
  octetString,
  sequence,
  setOf,
  smallInteger,
  sortedByEncoding,
  integerOfBytes,
} from './der-writer.js';
import { readX509 } from './x509.js';
import { oids } from './oids.js';
import { requestTimestamp } from './timestamp.js';

const verification = { name: 'RSASSA-PKCS1-v1_5', hash: 'SHA-256' };

export async function digestRanges(...ranges) {
  return sha256(concatBytes(...ranges));
}

// The SHA-256 of bytes with the part from start to end left out: the two byte ranges of a
// signature, hashed without joining them into a copy of the file. The bytes before the hole are
// moved up against the ones after it for the digest, then moved back and the hole restored, so
// the array the caller owns ends as it was.
export async function digestAroundHole(bytes, start, end) {
  const hole = bytes.slice(start, end);
  const width = end - start;
  bytes.copyWithin(width, 0, start);
  try {
    return await sha256(bytes.subarray(width));
  } finally {
    bytes.copyWithin(0, width, width + start);
    bytes.set(hole, start);
  }
}

const attribute = (type, value) => sequence(objectIdentifier(type), setOf(value));

// Certificates must be strict DER: they go into the signature as they are, and the issuer and
// serial copied from the first must be what any reader of it finds.
function checkedCertificates(certificates) {
  return certificates.map((certificate, index) => {
    const der = Uint8Array.from(certificate);
    try {
      decodeCanonicalDer(der);
      return der;
    } catch (error) {
      throw new Error(`signer certificate ${index + 1} is not DER: ${error.message}`);
    }
  });
}

function signedAttributes(digest, certificateHash, { issuer, serialNumber }) {
  const directoryName = contextTag(4, issuer);
  const essCertIdV2 = sequence(octetString(certificateHash), sequence(sequence(directoryName), serialNumber));
  return sortedByEncoding([
    attribute(oids.contentType, objectIdentifier(oids.data)),
    attribute(oids.messageDigest, octetString(digest)),
    attribute(oids.signingCertificateV2, sequence(sequence(essCertIdV2))),
  ]);
}

async function verifies(subjectPublicKeyInfo, signature, signed) {
  try {
    const key = await globalThis.crypto.subtle.importKey('spki', subjectPublicKeyInfo, verification, false, ['verify']);
    return await globalThis.crypto.subtle.verify(verification, key, signature, signed);
  } catch {
    // A key Web Crypto cannot take as RSA verifies nothing.
    return false;
  }
}

export async function buildCms(signer, digest, transport) {
  const certificates = checkedCertificates(signer.certificates);
  const read = readX509(certificates[0], 'the signing certificate');
  // The certificate is canonical DER, so its serial's content gives back its own INTEGER.
  const fields = {
    issuer: read.issuerName,
    serialNumber: integerOfBytes(read.serialNumber),
    subjectPublicKeyInfo: read.subjectPublicKeyInfo.encoded,
  };

  const attributes = signedAttributes(Uint8Array.from(digest), await sha256(certificates[0]), fields);
  const signed = setOf(...attributes);
  const signature = Uint8Array.from(await signer.sign(signed));
  if (!(await verifies(fields.subjectPublicKeyInfo, signature, signed))) {
    throw new Error('the signer returned a signature that does not verify against the signing certificate');
  }

  const unsignedAttributes = transport
    ? [contextTag(1, attribute(oids.signatureTimeStampToken, await requestTimestamp(signature, transport)))]
    : [];
  const sha256Algorithm = sequence(objectIdentifier(oids.sha256));
  const signerInfo = sequence(
    smallInteger(1),
    sequence(fields.issuer, fields.serialNumber),
    sha256Algorithm,
    contextTag(0, ...attributes),
    sequence(objectIdentifier(oids.rsaEncryption), nullValue()),
    octetString(signature),
    ...unsignedAttributes,
  );
  const signedData = sequence(
    smallInteger(1),
    setOf(sha256Algorithm),
    sequence(objectIdentifier(oids.data)),
    contextTag(0, ...sortedByEncoding(certificates)),
    setOf(signerInfo),
  );
  return sequence(objectIdentifier(oids.signedData), contextTag(0, signedData));
}
