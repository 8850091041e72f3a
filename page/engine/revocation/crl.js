// Certificate revocation lists (RFC 5280): the check that a CRL comes from a certificate's issuer
// and covers it, and whether it lists the certificate.

import { equalBytes } from '../bytes.js';
import { verifySigned } from '../cms/algorithms.js';
import { Tag, booleanOf, integerOf, oidOf, readDer, readingFailure, timeOf } from '../cms/der-reader.js';
import { asCertificate, isFresh, reasonName } from './revocation-common.js';

const crlExtensions = {
  crlNumber: '2.5.29.20',
  deltaCrlIndicator: '2.5.29.27',
  issuingDistributionPoint: '2.5.29.28',
  authorityKeyIdentifier: '2.5.29.35',
  freshestCrl: '2.5.29.46',
  expiredCertsOnCrl: '2.5.29.60',
};
const reasonCodeExtension = '2.5.29.21';
const understood = new Set(Object.values(crlExtensions));

function fail(message) {
  throw new Error(message);
}

function extensionsIn(wrapper) {
  return (wrapper?.children[0]?.children ?? []).map((extension) => {
    const [id, second, third] = extension.children;
    const critical = second.is(Tag.BOOLEAN) && booleanOf(second);
    return { id: oidOf(id), critical, value: (second.is(Tag.BOOLEAN) ? third : second).content };
  });
}

function readCrl(bytes) {
  try {
    const list = readDer(bytes);
    const [tbs, signatureAlgorithm, signature] = list.children;
    if (!list.is(Tag.SEQUENCE) || !tbs?.is(Tag.SEQUENCE)) fail('it is not a CertificateList SEQUENCE');
    const elements = tbs.children[0]?.is(Tag.INTEGER) ? tbs.children.slice(1) : tbs.children;
    const [, issuer, thisUpdate, ...rest] = elements;
    const times = rest.filter((node) => node.is(Tag.UTC_TIME) || node.is(Tag.GENERALIZED_TIME));
    const revoked = rest.find((node) => node.is(Tag.SEQUENCE));
    return {
      tbs: tbs.encoded,
      signatureAlgorithm,
      signature: signature.content.subarray(1),
      issuer: issuer.encoded,
      thisUpdate: timeOf(thisUpdate),
      nextUpdate: times[0] ? timeOf(times[0]) : null,
      revoked: revoked?.children ?? [],
      extensions: extensionsIn(rest.find((node) => node.isContext(0))),
    };
  } catch (error) {
    return fail(`the CRL is not DER or not a CertificateList (${bytes.length} bytes): ${readingFailure(error)}`);
  }
}

// A CRL that leaves some certificates or reasons out, or that lists another authority's
// certificates, says nothing certain about this one.
function checkScope(crl, certificate) {
  for (const extension of crl.extensions) {
    if (extension.id === crlExtensions.deltaCrlIndicator) fail('the CRL is a delta CRL, which is not supported');
    if (extension.critical && !understood.has(extension.id)) {
      fail(`the CRL has the critical extension ${extension.id}, which is not supported`);
    }
    if (extension.id !== crlExtensions.issuingDistributionPoint) continue;
    for (const field of readDer(extension.value).children) {
      const set = !field.constructed && field.content.length === 1 && field.content[0] !== 0;
      if (field.isContext(1) && set && certificate.isAuthority) {
        fail(`the CRL covers only end-entity certificates, and "${certificate.name}" is an authority`);
      }
      if (field.isContext(2) && set && !certificate.isAuthority) {
        fail(`the CRL covers only authority certificates, and "${certificate.name}" is not one`);
      }
      if (field.isContext(3)) fail('the CRL covers only some revocation reasons, which is not supported');
      if (field.isContext(4) && set) fail('the CRL is an indirect CRL, which is not supported');
      if (field.isContext(5) && set) fail('the CRL covers only attribute certificates');
    }
  }
}

function findEntry(crl, certificate) {
  for (const entry of crl.revoked) {
    const [serial, date, extensions] = entry.children;
    if (!equalBytes(serial.content, certificate.serialNumber)) continue;
    const reason = extensions?.children
      .map((extension) => extension.children)
      .find(([id]) => oidOf(id) === reasonCodeExtension);
    const code = reason ? Number(integerOf(readDer(reason[reason.length - 1].content))) : null;
    return { revocationTime: timeOf(date), revocationReason: reasonName(code) };
  }
  return null;
}

// Checks a DER CRL for `certificate` (DER) issued by `issuer` (DER). The result: `status` good
// (not listed) or revoked, `revocationTime` and `revocationReason` for a listed one, `thisUpdate`,
// `nextUpdate` (or null), and `fresh`: whether it was issued at or after `at` (a Date; allowing
// FRESHNESS_TOLERANCE_MS), true without `at`. A CRL that cannot be trusted for this certificate
// throws. A certificate listed with the reason removeFromCRL counts as good.
export async function checkCrl(bytes, { certificate: certificateDer, issuer: issuerDer, at } = {}) {
  const certificate = asCertificate(certificateDer, 'asked');
  const issuer = asCertificate(issuerDer, 'issuer');
  if (!(bytes instanceof Uint8Array)) fail('the CRL must be bytes');
  const crl = readCrl(bytes);
  if (!equalBytes(crl.issuer, issuer.subjectName) || !equalBytes(certificate.issuerName, issuer.subjectName)) {
    fail(`the CRL is not issued by "${certificate.issuer}", which issued "${certificate.name}"`);
  }
  if (issuer.keyUsage && !issuer.keyUsage.cRLSign) {
    fail(`the CRL's issuer "${issuer.name}" may not sign CRLs`);
  }
  let verified;
  try {
    verified = await verifySigned(crl, issuer.subjectPublicKeyInfo, { acceptSha1: true });
  } catch (error) {
    fail(`the CRL's signature cannot be checked: ${readingFailure(error)}`);
  }
  if (!verified) fail(`the CRL's signature does not verify with the key of "${issuer.name}"`);
  checkScope(crl, certificate);
  let entry;
  try {
    entry = findEntry(crl, certificate);
  } catch (error) {
    fail(`the CRL's list of revoked certificates is malformed: ${readingFailure(error)}`);
  }
  const revoked = entry !== null && entry.revocationReason !== 'removeFromCRL';
  return {
    status: revoked ? 'revoked' : 'good',
    revocationTime: revoked ? entry.revocationTime : null,
    revocationReason: revoked ? entry.revocationReason : null,
    thisUpdate: crl.thisUpdate,
    nextUpdate: crl.nextUpdate,
    fresh: isFresh(crl.thisUpdate, at),
  };
}
