// OCSP (RFC 6960): the request for one certificate's status, and the check of a response: who
// signed it (the issuer, or a responder the issuer authorised for OCSP signing), which
// certificate it answers for, what it says and when.

import '#web-crypto';
import { contextTag, integerOfBytes, nullValue, objectIdentifier, octetString, sequence } from '../cms/der-writer.js';
import { equalBytes, hex } from '../bytes.js';
import { verifySigned } from '../cms/algorithms.js';
import { Tag, integerOf, oidOf, readDer, readingFailure, timeOf } from '../cms/der-reader.js';
import { purposes, readX509 } from '../cms/x509.js';
import { asCertificate, isFresh, isIssuedBy, reasonName } from './revocation-common.js';

const basicResponse = '1.3.6.1.5.5.7.48.1.1';
const nonceExtension = '1.3.6.1.5.5.7.48.1.2';
const sha1 = '1.3.14.3.2.26';
const certIdHashes = {
  [sha1]: 'SHA-1',
  '2.16.840.1.101.3.4.2.1': 'SHA-256',
  '2.16.840.1.101.3.4.2.2': 'SHA-384',
  '2.16.840.1.101.3.4.2.3': 'SHA-512',
};
const responseStatuses = [
  'successful',
  'malformedRequest',
  'internalError',
  'tryLater',
  undefined,
  'sigRequired',
  'unauthorized',
];
const certStatuses = ['good', 'revoked', 'unknown'];
const CONTEXT_CLASS = 2;

async function digest(algorithm, bytes) {
  return new Uint8Array(await globalThis.crypto.subtle.digest(algorithm, bytes));
}

// The CertID responders look a certificate up by: SHA-1 of the issuer's name and key, which is
// what every responder understands.
async function certId(certificate, issuer, hashOid = sha1) {
  const algorithm = certIdHashes[hashOid];
  return {
    hashOid,
    issuerNameHash: await digest(algorithm, issuer.subjectName),
    issuerKeyHash: await digest(algorithm, issuer.publicKey),
    serialNumber: certificate.serialNumber,
  };
}

// A DER OCSPRequest for the certificate's status; with a nonce (8 to 32 bytes) the response must
// echo it when it carries one.
export async function buildOcspRequest(certificateDer, issuerDer, { nonce } = {}) {
  const certificate = asCertificate(certificateDer, 'asked');
  const issuer = asCertificate(issuerDer, 'issuer');
  const id = await certId(certificate, issuer);
  const request = sequence(
    sequence(
      sequence(objectIdentifier(sha1), nullValue()),
      octetString(id.issuerNameHash),
      octetString(id.issuerKeyHash),
      integerOfBytes(id.serialNumber),
    ),
  );
  const extensions = nonce
    ? [contextTag(2, sequence(sequence(objectIdentifier(nonceExtension), octetString(octetString(nonce)))))]
    : [];
  return sequence(sequence(sequence(request), ...extensions));
}

function fail(message) {
  throw new Error(message);
}

// The response's parts: what the OCSPResponse wraps is read whole first, so that a malformed
// value anywhere in it is reported as such.
function readBasicResponse(bytes) {
  let response;
  try {
    response = readDer(bytes);
    const walk = (node) => node.constructed && node.children.forEach(walk);
    walk(response);
  } catch (error) {
    fail(`the OCSP response is not DER (${bytes.length} bytes): ${readingFailure(error)}`);
  }
  const [status, responseBytes] = response.children;
  if (!response.is(Tag.SEQUENCE) || !status?.is(Tag.ENUMERATED)) fail('the OCSP response has no response status');
  const code = Number(integerOf(status));
  if (code !== 0) {
    fail(`the OCSP responder refused the request: status ${code} (${responseStatuses[code] ?? 'unknown'})`);
  }
  const inner = responseBytes?.child(0);
  const [type, octets] = inner?.constructed ? inner.children : [];
  if (!octets?.is(Tag.OCTET_STRING)) fail('the OCSP response is successful but carries no response');
  const typeOid = type?.is(Tag.OID) ? oidOf(type) : 'unnamed';
  if (typeOid !== basicResponse) fail(`the OCSP response is of type ${typeOid}, not a basic OCSP response`);
  try {
    const basic = readDer(octets.content);
    const [tbs, signatureAlgorithm, signature, certs] = basic.children;
    const data = tbs.children[0]?.isContext(0) ? tbs.children.slice(1) : tbs.children;
    const [responderId, producedAt, responses, extensions] = data;
    return {
      tbs: tbs.encoded,
      signatureAlgorithm,
      signature: signature.content.subarray(1),
      certificates: (certs?.children[0]?.children ?? []).map((certificate) => readX509(certificate.encoded)),
      responderId,
      producedAt: timeOf(producedAt),
      responses: responses.children,
      extensions: extensions?.isContext(1) ? extensions.children[0].children : [],
    };
  } catch (error) {
    fail(`the basic OCSP response is malformed: ${readingFailure(error)}`);
  }
}

function readSingleResponse(single) {
  const [id, status, thisUpdate, ...rest] = single.children;
  const [hashAlgorithm, issuerNameHash, issuerKeyHash, serialNumber] = id.children;
  const statusName = status.tagClass === CONTEXT_CLASS ? certStatuses[status.number] : undefined;
  if (!statusName) fail('the OCSP response gives a certificate status that is none of good, revoked or unknown');
  let revocationTime = null;
  let revocationReason = null;
  if (statusName === 'revoked') {
    const [time, reason] = status.children;
    revocationTime = timeOf(time);
    if (reason?.isContext(0)) revocationReason = reasonName(Number(integerOf(reason.children[0])));
  }
  const nextUpdate = rest.find((element) => element.isContext(0));
  return {
    certId: {
      hashOid: oidOf(hashAlgorithm.children[0]),
      issuerNameHash: issuerNameHash.content,
      issuerKeyHash: issuerKeyHash.content,
      serialNumber: serialNumber.content,
    },
    status: statusName,
    revocationTime,
    revocationReason,
    thisUpdate: timeOf(thisUpdate),
    nextUpdate: nextUpdate ? timeOf(nextUpdate.children[0]) : null,
  };
}

async function answersFor(single, certificate, issuer) {
  const { hashOid } = single.certId;
  if (!certIdHashes[hashOid]) return false;
  const wanted = await certId(certificate, issuer, hashOid);
  return (
    equalBytes(single.certId.serialNumber, wanted.serialNumber) &&
    equalBytes(single.certId.issuerNameHash, wanted.issuerNameHash) &&
    equalBytes(single.certId.issuerKeyHash, wanted.issuerKeyHash)
  );
}

async function namedByResponderId(candidate, responderId) {
  const named = responderId.child(0);
  if (!named) return false;
  if (responderId.isContext(1)) return equalBytes(named.encoded, candidate.subjectName);
  if (responderId.isContext(2)) {
    return equalBytes(named.content, await digest('SHA-1', candidate.publicKey));
  }
  return false;
}

// The certificate whose key signed the response: the issuer itself, or a certificate in the
// response that the issuer signed for OCSP signing and that was valid when the response was made.
async function signingCertificate(basic, issuer, name) {
  const verifies = async (candidate) => {
    try {
      return await verifySigned(basic, candidate.subjectPublicKeyInfo, { acceptSha1: true });
    } catch (error) {
      fail(`the OCSP response's signature cannot be checked: ${readingFailure(error)}`);
    }
  };
  if (await verifies(issuer)) return { certificate: issuer, delegated: false };
  const candidates = [];
  for (const candidate of basic.certificates) {
    if (await namedByResponderId(candidate, basic.responderId)) candidates.unshift(candidate);
    else candidates.push(candidate);
  }
  for (const candidate of candidates) {
    if (!(await verifies(candidate))) continue;
    if (!(await isIssuedBy(candidate, issuer))) {
      fail(`the OCSP response is signed by "${candidate.name}", which "${name}" did not issue`);
    }
    if (!candidate.extendedKeyUsage?.includes(purposes.ocspSigning)) {
      fail(`the OCSP response is signed by "${candidate.name}", which is not authorised for OCSP signing`);
    }
    if (basic.producedAt < candidate.notBefore || basic.producedAt > candidate.notAfter) {
      fail(
        `the OCSP response is signed by "${candidate.name}", which was not valid when the response was made ` +
          `at ${basic.producedAt.toISOString()}`,
      );
    }
    return { certificate: candidate, delegated: true };
  }
  return fail(
    `the OCSP response's signature verifies neither with "${name}" nor with a responder certificate it holds`,
  );
}

function checkNonce(basic, nonce) {
  const extension = basic.extensions.find((candidate) => oidOf(candidate.children[0]) === nonceExtension);
  if (!nonce || !extension) return;
  const value = extension.children[extension.children.length - 1].content;
  let echoed = value;
  try {
    const inner = readDer(value);
    if (inner.is(Tag.OCTET_STRING)) echoed = inner.content;
  } catch {
    // A responder may put the nonce in without the inner OCTET STRING.
  }
  if (!equalBytes(echoed, nonce)) fail(`the OCSP response's nonce is ${hex(echoed)}, not the request's ${hex(nonce)}`);
}

// Checks an OCSP response for `certificate` (DER) issued by `issuer` (DER). The result says what
// the response says: `status` good, revoked or unknown, `revocationTime` and `revocationReason`
// for a revoked one, `producedAt`, `thisUpdate`, `nextUpdate` (or null), `responder` (the DER of
// a delegated responder's certificate, or null when the issuer signed), `delegated`, and `fresh`:
// whether it was issued at or after `at` (a Date; allowing FRESHNESS_TOLERANCE_MS), true without
// `at`. A response that cannot be trusted for this certificate throws.
export async function checkOcspResponse(bytes, { certificate: certificateDer, issuer: issuerDer, at, nonce } = {}) {
  const certificate = asCertificate(certificateDer, 'asked');
  const issuer = asCertificate(issuerDer, 'issuer');
  if (!(bytes instanceof Uint8Array)) fail('the OCSP response must be bytes');
  const basic = readBasicResponse(bytes);
  const signer = await signingCertificate(basic, issuer, issuer.name);
  let answer;
  for (const single of basic.responses) {
    let read;
    try {
      read = readSingleResponse(single);
    } catch (error) {
      fail(`the basic OCSP response is malformed: ${readingFailure(error)}`);
    }
    if (await answersFor(read, certificate, issuer)) {
      answer = read;
      break;
    }
  }
  if (!answer) {
    fail(`the OCSP response does not answer for "${certificate.name}" (serial ${certificate.serialHex})`);
  }
  checkNonce(basic, nonce);
  return {
    status: answer.status,
    revocationTime: answer.revocationTime,
    revocationReason: answer.revocationReason,
    producedAt: basic.producedAt,
    thisUpdate: answer.thisUpdate,
    nextUpdate: answer.nextUpdate,
    responder: signer.delegated ? signer.certificate.der : null,
    delegated: signer.delegated,
    fresh: isFresh(answer.thisUpdate, at),
  };
}
