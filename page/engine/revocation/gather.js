// Gathers the validation data of a signature: for the signer's and the time-stamping authority's
// chains, every certificate but the root gets an OCSP response (where it names a responder) or
// else a CRL, fetched through the caller's `fetchRevocation`, checked against its issuer and
// issued no earlier than the signature's time. The page cannot reach the network: the fetch is
// the host's.
//
//   fetchRevocation({ kind: 'ocsp', url, request }) → Uint8Array (the DER response)
//   fetchRevocation({ kind: 'crl', url })           → Uint8Array (the DER CRL)

import '#web-crypto';
import { checkCrl } from './crl.js';
import { buildOcspRequest, checkOcspResponse } from './ocsp.js';
import { isIssuedBy } from './revocation-common.js';
import { equalBytes } from '../bytes.js';
import { isSelfIssued, readX509 } from '../cms/x509.js';

// Beyond the host's own limits, so that the host's message, which names the cause, comes first.
const DEFAULT_FETCH_TIME_LIMIT_MS = 30000;
const NONCE_BYTES = 16;

export class CertificateRevokedError extends Error {
  constructor(message) {
    super(message);
    this.name = 'CertificateRevokedError';
  }
}

const seconds = (milliseconds) => `${milliseconds / 1000} seconds`;

function withTimeLimit(promise, timeLimitMs, what) {
  let timer;
  const limit = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not answer within ${seconds(timeLimitMs)}`)), timeLimitMs);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

async function fetchBytes(fetchRevocation, query, what, timeLimitMs) {
  let bytes;
  try {
    bytes = await withTimeLimit(
      Promise.resolve().then(() => fetchRevocation(query)),
      timeLimitMs,
      what,
    );
  } catch (error) {
    if (/did not answer within/.test(error.message)) throw error;
    throw new Error(`asking ${what} failed: ${error.message ?? error}`);
  }
  if (!(bytes instanceof Uint8Array)) {
    throw new Error(`the revocation fetch returned ${Object.prototype.toString.call(bytes)}, not a Uint8Array`);
  }
  return bytes;
}

const isFetchable = (url) => /^https?:\/\//i.test(url);

function staleness(result, at) {
  const next = result.nextUpdate ? ` (the next is due by ${result.nextUpdate.toISOString()})` : '';
  return `it was issued at ${result.thisUpdate.toISOString()}, before the signature's time ${at.toISOString()}${next}`;
}

async function viaOcsp(url, certificate, issuer, at, fetchRevocation, timeLimitMs) {
  const nonce = globalThis.crypto.getRandomValues(new Uint8Array(NONCE_BYTES));
  const request = await buildOcspRequest(certificate, issuer, { nonce });
  const what = `the OCSP responder ${url}`;
  const bytes = await fetchBytes(fetchRevocation, { kind: 'ocsp', url, request }, what, timeLimitMs);
  let result;
  try {
    result = await checkOcspResponse(bytes, { certificate, issuer, at, nonce });
  } catch (error) {
    throw new Error(`the answer of ${what} cannot be used: ${error.message}`);
  }
  if (!result.fresh) throw new Error(`the answer of ${what} is too old: ${staleness(result, at)}`);
  if (result.status === 'unknown') throw new Error(`${what} does not know the certificate`);
  return { kind: 'ocsp', url, bytes, result };
}

async function viaCrl(url, certificate, issuer, at, fetchRevocation, timeLimitMs) {
  const what = `the CRL at ${url}`;
  const bytes = await fetchBytes(fetchRevocation, { kind: 'crl', url }, `the server of ${what}`, timeLimitMs);
  let result;
  try {
    result = await checkCrl(bytes, { certificate, issuer, at });
  } catch (error) {
    throw new Error(`${what} cannot be used: ${error.message}`);
  }
  if (!result.fresh) throw new Error(`${what} is too old: ${staleness(result, at)}`);
  return { kind: 'crl', url, bytes, result };
}

// OCSP first, at each responder the certificate names; then each CRL it names.
async function revocationOf(certificate, issuer, at, fetchRevocation, timeLimitMs) {
  const attempts = [
    ...certificate.ocspUrls.map((url) => ({ url, fetch: viaOcsp })),
    ...certificate.crlUrls.map((url) => ({ url, fetch: viaCrl })),
  ].filter(({ url }) => isFetchable(url));
  if (attempts.length === 0) {
    return { reasons: ['the certificate names neither an OCSP responder nor a CRL that can be fetched'] };
  }
  const reasons = [];
  for (const attempt of attempts) {
    try {
      return { found: await attempt.fetch(attempt.url, certificate, issuer, at, fetchRevocation, timeLimitMs) };
    } catch (error) {
      reasons.push(error.message);
    }
  }
  return { reasons };
}

async function issuerOf(certificate, pool) {
  for (const candidate of pool) if (await isIssuedBy(certificate, candidate)) return candidate;
  return null;
}

// The chain from a certificate up to a self-signed root, as far as the pool reaches.
async function chainOf(leaf, pool) {
  const chain = [leaf];
  for (let current = leaf; ;) {
    if (isSelfIssued(current) && (await isIssuedBy(current, current))) return { chain, complete: true };
    const issuer = await issuerOf(current, pool);
    if (!issuer || chain.includes(issuer)) return { chain, complete: false };
    chain.push(issuer);
    current = issuer;
  }
}

function unique(certificates) {
  const kept = [];
  for (const certificate of certificates) {
    if (!kept.some((other) => equalBytes(other.der, certificate.der))) kept.push(certificate);
  }
  return kept;
}

// `subjects`: the certificates whose chains need data, each { role: 'signer' | 'timestamp',
// certificate: DER }; `certificates`: every certificate that may be in those chains (DER);
// `at`: the signature's time (its time-stamp's). The result lists what was found as DER, ready
// for a document security store: `certificates` (the chains and the responders' certificates),
// `ocsps`, `crls`; `checks`, one per certificate ({ certificate: DER, issuer: DER, kind, status,
// revocationTime }), and `missing`, one { certificate: name, role, reason } per certificate whose
// data could not be had. A signer chain certificate revoked at or before `at` throws a
// CertificateRevokedError.
export async function gatherRevocationData({
  subjects,
  certificates = [],
  at,
  fetchRevocation,
  timeLimitMs = DEFAULT_FETCH_TIME_LIMIT_MS,
}) {
  // A certificate that cannot be read (from a document's store, say) builds no chain.
  const pool = unique(
    certificates.flatMap((der) => {
      try {
        return [readX509(der)];
      } catch {
        return [];
      }
    }),
  );
  const missing = [];
  const pairs = [];
  const chainCertificates = [];
  for (const subject of subjects) {
    const leaf = readX509(subject.certificate);
    const { chain, complete } = await chainOf(leaf, unique([leaf, ...pool]));
    chainCertificates.push(...chain);
    const checked = complete ? chain.slice(0, -1) : chain;
    checked.forEach((certificate, index) => {
      const issuer = chain[index + 1];
      if (!issuer) {
        missing.push({
          certificate: certificate.name,
          role: subject.role,
          reason: `the certificate of "${certificate.issuer}", which issued it, is not in the signature`,
        });
      } else if (!pairs.some((pair) => equalBytes(pair.certificate.der, certificate.der))) {
        pairs.push({ certificate, issuer, role: subject.role });
      }
    });
  }

  const outcomes = await Promise.all(
    pairs.map(async (pair) => ({
      ...pair,
      ...(await revocationOf(pair.certificate, pair.issuer, at, fetchRevocation, timeLimitMs)),
    })),
  );

  const found = [];
  for (const outcome of outcomes) {
    const { certificate, role } = outcome;
    if (!outcome.found) {
      missing.push({ certificate: certificate.name, role, reason: outcome.reasons.join('; then ') });
      continue;
    }
    const { result } = outcome.found;
    const revokedThen = result.status === 'revoked' && (!at || result.revocationTime <= at);
    if (revokedThen && role === 'signer') {
      const reason = result.revocationReason ? ` (${result.revocationReason})` : '';
      throw new CertificateRevokedError(
        `the certificate of "${certificate.name}" was revoked at ${result.revocationTime.toISOString()}${reason}`,
      );
    }
    if (revokedThen) {
      missing.push({
        certificate: certificate.name,
        role,
        reason: `the certificate was revoked at ${result.revocationTime.toISOString()}`,
      });
      continue;
    }
    found.push(outcome);
  }

  const responders = found.flatMap(({ found: { result } }) => (result.responder ? [result.responder] : []));
  return {
    certificates: unique([...chainCertificates, ...responders.map((der) => readX509(der))]).map(
      (certificate) => certificate.der,
    ),
    ocsps: found.filter(({ found: data }) => data.kind === 'ocsp').map(({ found: data }) => data.bytes),
    crls: found.filter(({ found: data }) => data.kind === 'crl').map(({ found: data }) => data.bytes),
    checks: found.map(({ certificate, issuer, found: data }) => ({
      certificate: certificate.der,
      issuer: issuer.der,
      kind: data.kind,
      url: data.url,
      status: data.result.status,
      revocationTime: data.result.revocationTime,
    })),
    missing,
  };
}
