// Verifies every signature of a PDF: for each signature field that holds a value, in file order,
// a report of who signed, when, what the signature covers, each check's outcome and the verdict.
// A signature that cannot be read gets a report that says why; it never stops the others.
//
//   await verifySignatures(bytes, { anchors, certificates, now })
//     anchors, certificates: DER certificates (Uint8Array or base64 text), as the host's
//     trust_store command answers: the trusted roots, and further certificates for chains.

import { PDFDict, PDFName } from 'pdf-lib';
import { checkByteRange } from './byte-range.js';
import { CertificatePool } from './certificate-pool.js';
import { ChainBuilder, chainOutcome } from './chain.js';
import { claimedTime } from './claimed-time.js';
import { laterChanges } from './later-changes.js';
import { LEGACY_SUB_FILTER, levelOf } from './level.js';
import { check } from './reasons.js';
import { checkRevocation } from './revocation.js';
import { revocationValuesOf } from './revocation-values.js';
import { openRevision } from './revision.js';
import { signatureFields } from './signature-fields.js';
import { cmsOids, readSignedData } from '../cms/signed-data.js';
import { checkSignerInfo } from './signer-info.js';
import { checkSignatureTimestamp, imprintOutcome, readTimestampToken } from './timestamp-token.js';
import { readValidationData } from './validation-data.js';
import { fitForSigning, isValidAt, purposes } from '../cms/x509.js';

const SIGNATURE_SUB_FILTERS = new Set(['ETSI.CAdES.detached', LEGACY_SUB_FILTER]);
const TIMESTAMP_SUB_FILTER = 'ETSI.RFC3161';
const INTEGRITY_CHECKS = ['byteRange', 'cms', 'messageDigest', 'signatureValue'];
const CHECK_ORDER = [
  'byteRange',
  'cms',
  'messageDigest',
  'signatureValue',
  'coverage',
  'certificateValidity',
  'keyUsage',
  'chain',
  'timestamp',
  'revocation',
];

const iso = (time) => time.toISOString();

function derOf(certificate) {
  if (typeof certificate !== 'string') return Uint8Array.from(certificate);
  const binary = atob(certificate);
  return Uint8Array.from(binary, (character) => character.charCodeAt(0));
}

function nameOf(dictionary, key) {
  const value = dictionary.get(PDFName.of(key));
  return value instanceof PDFName ? value.decodeText() : null;
}

class Report {
  constructor(field, kind, subFilter) {
    this.entry = {
      field: field.name,
      subFilter,
      kind,
      signer: null,
      signingTime: null,
      signingTimeSource: null,
      widget: field.placement,
      level: null,
      verdict: 'invalid',
      failure: null,
      checks: [],
    };
    this.outcomes = new Map();
  }

  set(id, { status, code, params = {} }) {
    this.outcomes.set(id, check(id, status, code, params));
  }

  // Ends the report of a signature that cannot be checked further.
  cannotBeVerified(id, outcome) {
    this.set(id, outcome);
    this.entry.failure = `cannot be verified: ${this.outcomes.get(id).reason}`;
  }

  finish(ids) {
    for (const id of ids) if (!this.outcomes.has(id)) this.set(id, { status: 'notChecked', code: 'notReached' });
    this.entry.checks = CHECK_ORDER.filter((id) => this.outcomes.has(id)).map((id) => this.outcomes.get(id));
    const statuses = this.entry.checks;
    const integrityBroken = statuses.some((item) => INTEGRITY_CHECKS.includes(item.id) && item.status === 'bad');
    const changed = this.outcomes.get('coverage')?.status === 'bad';
    const unsure =
      this.entry.failure !== null || statuses.some((item) => item.status === 'warning' || item.status === 'bad');
    this.entry.verdict = integrityBroken || changed ? 'invalid' : unsure ? 'warning' : 'valid';
    return this.entry;
  }
}

class DocumentVerifier {
  constructor(bytes, final, { anchors, certificates, now }) {
    this.bytes = bytes;
    this.final = final;
    this.now = now;
    this.pool = new CertificatePool();
    const anchorCertificates = this.pool.add(anchors.map(derOf));
    this.pool.add(certificates.map(derOf));
    this.validationData = readValidationData(final);
    this.pool.add(this.validationData.certificates);
    this.chains = new ChainBuilder(this.pool, anchorCertificates);
  }

  coverage(end) {
    if (end === this.bytes.length) return { status: 'good', code: 'wholeDocument' };
    let changes;
    try {
      changes = laterChanges(this.bytes, end, this.final);
    } catch (error) {
      return { status: 'bad', code: 'signedRevisionUnreadable', params: { end, reason: error.message } };
    }
    if (changes.other) {
      const { object, what } = changes.other;
      return what === 'removed'
        ? { status: 'bad', code: 'laterRemoval', params: { end, object } }
        : { status: 'bad', code: 'laterOtherChanges', params: { end, object, what } };
    }
    const filled = changes.classes.has('formFilling');
    const annotated = changes.classes.has('annotations');
    if (filled && annotated) return { status: 'warning', code: 'laterFormFillingAndAnnotations', params: { end } };
    if (filled) return { status: 'warning', code: 'laterFormFilling', params: { end } };
    if (annotated) return { status: 'warning', code: 'laterAnnotations', params: { end } };
    return { status: 'good', code: 'laterSignaturesOnly', params: { end } };
  }

  async certificateChecks(report, certificate, time, purpose) {
    report.entry.signer = {
      name: certificate.name,
      serialNumber: certificate.serialNumberAttribute,
      issuer: certificate.issuer,
    };
    if (time) {
      const params = { time: iso(time), notBefore: iso(certificate.notBefore), notAfter: iso(certificate.notAfter) };
      const code = isValidAt(certificate, time)
        ? 'validAtSigningTime'
        : time < certificate.notBefore
          ? 'notYetValid'
          : 'expired';
      report.set('certificateValidity', { status: code === 'validAtSigningTime' ? 'good' : 'warning', code, params });
    } else {
      report.set('certificateValidity', { status: 'notChecked', code: 'noSigningTime' });
    }
    if (purpose === 'timeStamping') {
      const fit = certificate.extendedKeyUsage?.includes(purposes.timeStamping);
      report.set(
        'keyUsage',
        fit ? { status: 'good', code: 'timeStampingPurpose' } : { status: 'warning', code: 'notForTimeStamping' },
      );
    } else {
      report.set(
        'keyUsage',
        fitForSigning(certificate)
          ? { status: 'good', code: 'keyUsageFit' }
          : { status: 'warning', code: 'keyUsageUnfit' },
      );
    }
    const chain = await this.chains.build(certificate);
    report.set('chain', chainOutcome(chain, time ?? this.now));
    return chain;
  }

  async revocation(report, chain, time, carried) {
    const { outcome, covered } = await checkRevocation({
      chain: chain.chain,
      time: time ?? this.now,
      crls: [...this.validationData.crls, ...carried.crls],
      ocspResponses: [...this.validationData.ocspResponses, ...carried.ocspResponses],
      basicOcspResponses: carried.basicOcspResponses,
      pool: this.pool,
    });
    report.set('revocation', outcome);
    return covered && chain.ending === 'anchor';
  }

  async signature(report, signature, byteRange, signedParts) {
    let signedData;
    try {
      signedData = readSignedData(byteRange.contents, { trailingZeros: true });
    } catch (error) {
      report.cannotBeVerified('cms', { status: 'bad', code: 'cmsMalformed', params: { reason: error.message } });
      return {};
    }
    report.set('cms', { status: 'good', code: 'cmsRead', params: { subFilter: report.entry.subFilter } });
    const outcome = await checkSignerInfo(signedData, signedParts, this.pool);
    report.set('messageDigest', outcome.digest);
    report.set('signatureValue', outcome.signature);
    if (outcome.signature.status === 'notChecked')
      report.entry.failure = `cannot be verified: ${report.outcomes.get('signatureValue').reason}`;

    const [token] = signedData.signerInfo.unsignedAttributes.get(cmsOids.signatureTimeStampToken) ?? [];
    let timestamp = null;
    if (token) {
      timestamp = await checkSignatureTimestamp(token.encoded, signedData.signerInfo.signature, this.pool, this.chains);
      report.set('timestamp', timestamp.outcome);
    } else {
      report.set('timestamp', { status: 'notChecked', code: 'noTimestamp' });
    }
    const hasValidTimestamp = timestamp !== null && timestamp.outcome.status !== 'bad';
    const claimed = claimedTime(signedData.signerInfo, signature);
    const time = hasValidTimestamp ? timestamp.time : claimed;
    report.entry.signingTime = time;
    report.entry.signingTimeSource = hasValidTimestamp ? 'timestamp' : claimed ? 'claimed' : null;
    if (!outcome.certificate) return { hasValidTimestamp };
    const chain = await this.certificateChecks(report, outcome.certificate, time, 'signing');
    const covered = await this.revocation(report, chain, time, revocationValuesOf(signedData));
    return { hasValidTimestamp, covered };
  }

  async documentTimestamp(report, byteRange, signedParts) {
    let token;
    try {
      token = readTimestampToken(byteRange.contents, { trailingZeros: true });
    } catch (error) {
      report.cannotBeVerified('cms', { status: 'bad', code: 'cmsMalformed', params: { reason: error.message } });
      return {};
    }
    report.set('cms', { status: 'good', code: 'cmsRead', params: { subFilter: report.entry.subFilter } });
    report.set('messageDigest', await imprintOutcome(token, signedParts));
    const outcome = await checkSignerInfo(token.signedData, [token.signedData.eContent], this.pool);
    report.set(
      'signatureValue',
      outcome.digest.status === 'bad' ? { status: 'bad', code: 'timestampDigestMismatch' } : outcome.signature,
    );
    report.entry.signingTime = token.time;
    report.entry.signingTimeSource = 'timestamp';
    if (!outcome.certificate) return {};
    const chain = await this.certificateChecks(report, outcome.certificate, token.time, 'timeStamping');
    await this.revocation(report, chain, token.time, revocationValuesOf(token.signedData));
    return {};
  }

  async verify(field) {
    const signature = field.value;
    if (!(signature instanceof PDFDict)) {
      const report = new Report(field, 'signature', null);
      report.cannotBeVerified('byteRange', { status: 'bad', code: 'byteRangeMissing' });
      return { report: report.finish(INTEGRITY_CHECKS), position: Infinity };
    }
    const subFilter = nameOf(signature, 'SubFilter');
    const kind =
      subFilter === TIMESTAMP_SUB_FILTER || nameOf(signature, 'Type') === 'DocTimeStamp'
        ? 'documentTimestamp'
        : 'signature';
    const report = new Report(field, kind, subFilter);
    const byteRange = checkByteRange(this.bytes, signature);
    const position = byteRange.ranges?.[0][1] ?? Infinity;
    if (byteRange.check.status !== 'good') {
      report.cannotBeVerified('byteRange', byteRange.check);
      return { report: report.finish(INTEGRITY_CHECKS), position };
    }
    report.set('byteRange', byteRange.check);
    report.set('coverage', this.coverage(byteRange.end));
    if (kind === 'signature' && !SIGNATURE_SUB_FILTERS.has(subFilter)) {
      report.cannotBeVerified('cms', {
        status: 'notChecked',
        code: 'subFilterNotSupported',
        params: { subFilter: subFilter ?? '(none)' },
      });
      return { report: report.finish(INTEGRITY_CHECKS), position };
    }
    const signedParts = byteRange.ranges.map(([start, end]) => this.bytes.subarray(start, end));
    const facts =
      kind === 'signature'
        ? await this.signature(report, signature, byteRange, signedParts)
        : await this.documentTimestamp(report, byteRange, signedParts);
    const entry = report.finish(INTEGRITY_CHECKS);
    return { report: entry, position, end: byteRange.end, ...facts };
  }
}

function unverifiable(field, error) {
  const report = new Report(field, 'signature', null);
  report.cannotBeVerified('cms', { status: 'bad', code: 'cmsMalformed', params: { reason: error.message } });
  return { report: report.finish(INTEGRITY_CHECKS), position: Infinity };
}

export async function verifySignatures(bytes, { anchors = [], certificates = [], now = new Date() } = {}) {
  let final;
  let fields;
  try {
    final = openRevision(bytes);
    fields = signatureFields(final);
  } catch {
    // Without readable cross-reference data or form there are no signature fields to report on.
    return [];
  }
  const verifier = new DocumentVerifier(bytes, final, { anchors, certificates, now });
  const results = [];
  for (const field of fields) {
    try {
      results.push(
        field.readFailure ? unverifiable(field, new Error(field.readFailure)) : await verifier.verify(field),
      );
    } catch (error) {
      results.push(unverifiable(field, error));
    }
  }
  const documentTimestamps = results
    .filter(({ report }) => report.kind === 'documentTimestamp' && report.verdict !== 'invalid')
    .map(({ position }) => ({ gapStart: position }));
  for (const result of results) {
    result.report.level = levelOf(result.report, {
      signatureEnd: result.end,
      hasValidTimestamp: result.hasValidTimestamp === true,
      documentTimestamps,
      validation: { covered: result.covered === true, offset: verifier.validationData.offset },
    });
  }
  const order = (first, second) => (first.position === second.position ? 0 : first.position < second.position ? -1 : 1);
  return results.sort(order).map(({ report }) => report);
}
