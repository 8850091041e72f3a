// Builds a certificate's chain from the certificates at hand, each link proven by the issuer's key
// verifying the certificate's signature, and says whether it ends at a trust anchor.

import { equalBytes } from '../bytes.js';
import { verifySigned } from '../cms/algorithms.js';
import { isValidAt } from '../cms/x509.js';

const LONGEST_CHAIN = 12;

export class ChainBuilder {
  // The anchors must be in the pool too, where issuers are looked for.
  constructor(pool, anchors) {
    this.pool = pool;
    this.anchors = anchors;
    this.links = new Map();
  }

  isAnchor(certificate) {
    return this.anchors.some(
      (anchor) =>
        equalBytes(anchor.der, certificate.der) ||
        (equalBytes(anchor.subjectName, certificate.subjectName) &&
          equalBytes(anchor.subjectPublicKeyInfo.encoded, certificate.subjectPublicKeyInfo.encoded)),
    );
  }

  // Whether `issuer`'s key verifies `certificate`'s signature; remembered per pair.
  async signs(issuer, certificate) {
    if (!this.links.has(issuer)) this.links.set(issuer, new Map());
    const verified = this.links.get(issuer);
    if (!verified.has(certificate)) {
      verified.set(
        certificate,
        verifySigned(certificate, issuer.subjectPublicKeyInfo).catch(() => false),
      );
    }
    return verified.get(certificate);
  }

  // → { chain: [end entity, …], ending: 'anchor' | 'selfSigned' | 'issuerMissing' }
  async build(certificate) {
    const chain = [certificate];
    let current = certificate;
    while (chain.length <= LONGEST_CHAIN) {
      if (this.isAnchor(current)) return { chain, ending: 'anchor' };
      if (equalBytes(current.issuerName, current.subjectName) && (await this.signs(current, current))) {
        return { chain, ending: 'selfSigned' };
      }
      let issuer = null;
      for (const candidate of this.pool.issuersNamed(current.issuerName)) {
        if (chain.some((link) => equalBytes(link.der, candidate.der))) continue;
        if (await this.signs(candidate, current)) {
          issuer = candidate;
          break;
        }
      }
      if (!issuer) return { chain, ending: 'issuerMissing' };
      chain.push(issuer);
      current = issuer;
    }
    return { chain, ending: 'issuerMissing' };
  }
}

const iso = (time) => time.toISOString();

// The chain check's outcome; `time` is when the chain had to hold.
export function chainOutcome({ chain, ending }, time) {
  const last = chain[chain.length - 1];
  if (ending === 'selfSigned') return { status: 'warning', code: 'untrustedRoot', params: { root: last.name } };
  if (ending === 'issuerMissing') {
    return { status: 'warning', code: 'issuerMissing', params: { certificate: last.name, issuer: last.issuer } };
  }
  const lapsed = time ? chain.slice(1).find((link) => !isValidAt(link, time)) : undefined;
  if (lapsed) {
    return {
      status: 'warning',
      code: 'chainCertificateNotValid',
      params: { certificate: lapsed.name, time: iso(time) },
    };
  }
  return { status: 'good', code: 'trusted', params: { root: last.name } };
}
