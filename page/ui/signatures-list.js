// The signatures list as a function of the verifier's reports: what each entry says, which mark it
// carries, which checks it lists in words, and whether it offers long-term validation. The
// verdicts themselves are the verifier's; this only words them.
import { text } from './texts.js';

// A mark per verdict, each of its own shape, so that the verdict does not rest on colour alone.
const ICONS = { valid: '✓', warning: '!', invalid: '✗' };
const STATUS_KEYS = { good: 'statusGood', warning: 'statusWarning', bad: 'statusBad', notChecked: 'statusNotChecked' };
const LEVELS_BELOW_LONG_TERM = new Set(['B-B', 'B-T']);

const capitalised = (id) => id[0].toUpperCase() + id.slice(1);

/** The sentence of one check's reason in the current language. */
export function checkSentence({ code, params }) {
  return text(`reason.${code}`)(params ?? {});
}

function verdictText(report) {
  if (report.failure !== null && report.verdict !== 'invalid') return text('verdictUnverifiable');
  const prefix = report.kind === 'documentTimestamp' ? 'timestamp' : 'verdict';
  return text(`${prefix}${capitalised(report.verdict)}`);
}

function whenText(report) {
  if (report.signingTime === null) return text('noSigningTime');
  const stamped = report.signingTimeSource === 'timestamp';
  return text(stamped ? 'signedAtStamped' : 'signedAtClaimed')(report.signingTime);
}

function whoText(report) {
  if (report.kind === 'documentTimestamp') return text('documentTimestamp');
  if (report.signer === null) return text('unknownSigner');
  const { name, serialNumber } = report.signer;
  return serialNumber && !name.includes(serialNumber) ? `${name} (${serialNumber})` : name;
}

/**
 * Whether the entry offers to add long-term validation: an intact signature that is not yet
 * B-LT, and a legacy signature whose revocation nobody has recorded. A document time-stamp is
 * extended along with the signatures it covers, never on its own.
 */
export function offersLongTerm(report) {
  if (report.kind !== 'signature' || report.verdict === 'invalid' || report.signer === null) return false;
  if (LEVELS_BELOW_LONG_TERM.has(report.level)) return true;
  const revocation = report.checks.find((check) => check.id === 'revocation');
  return report.level === 'legacy' && revocation?.status !== 'good';
}

/** One entry of the list per report, in the reports' (the file's) order. */
export function signatureEntries(reports) {
  return reports.map((report) => ({
    field: report.field,
    kind: report.kind,
    status: report.verdict,
    level: report.level,
    icon: ICONS[report.verdict],
    who: whoText(report),
    when: whenText(report),
    verdict: verdictText(report),
    widget: report.widget,
    place: report.widget === null ? null : text('showOnPage')(report.widget.pageIndex + 1),
    checks: report.checks.map((check) => ({
      id: check.id,
      status: check.status,
      name: text(`check${capitalised(check.id)}`),
      statusText: text(STATUS_KEYS[check.status]),
      sentence: checkSentence(check),
    })),
    offersLongTerm: offersLongTerm(report),
  }));
}

/**
 * What the list area shows for the workflow's `signatures` record: nothing without one, a
 * waiting line while the checks run, the failure, or the entries.
 */
export function signaturesView(signatures) {
  if (signatures === null) return { shown: false, status: '', entries: [] };
  if (signatures.status === 'checking') return { shown: true, status: text('checkingSignatures'), entries: [] };
  if (signatures.status === 'failed') {
    return { shown: true, status: text('cannotCheckSignatures')(signatures.error), entries: [] };
  }
  return { shown: true, status: '', entries: signatureEntries(signatures.reports) };
}
