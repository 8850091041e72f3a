// The signing panel as a function of the workflow state: every rule that decides what the panel
// shows, enables and folds lives here, free of the page, so that the controller only copies the
// outcome onto the elements.
import { certificateLabel, certificateLine, pageRangeText, text } from './texts.js';

/** The workflow state of a freshly started page. */
export function createState() {
  return {
    identities: [],
    skipped: 0,
    document: null,
    stamps: [],
    signedPath: null,
    signer: null,
    signingTime: null,
    busy: false,
    picking: false,
    certificateConfirmed: false,
    changingCertificate: false,
    // The signatures of the document shown: null when it has none, otherwise the record of their
    // checking ({ status: "checking" | "done" | "failed", bytes, reports, error }).
    signatures: null,
    longTerm: true,
    extending: null,
    longTermSaved: null,
  };
}

/** The last component of a path, split at every slash and backslash. */
export function fileName(path) {
  return String(path).split(/[\\/]/).at(-1);
}

const expiredAt = (identity, now) => identity.notAfter < now;

/**
 * The values every rule depends on. `selection` is what the certificate list has chosen:
 * `value` (an index as text, or empty) and `disabled` (the chosen entry is out of use).
 */
export function derive(state, selection, now) {
  const selected = selection.value === '' ? null : (state.identities[Number(selection.value)] ?? null);
  const usable = selection.disabled ? null : selected;
  const validCount = state.identities.filter((identity) => !expiredAt(identity, now)).length;
  const settled = usable !== null && (validCount === 1 || state.certificateConfirmed);
  const locked = state.busy !== false || state.signedPath !== null;
  const flags = [settled, state.document !== null, state.stamps.length > 0, state.signedPath !== null];
  return { selected, usable, validCount, settled, locked, flags };
}

/** The distinct pages of the stamps, in stamp-list order, as one text; empty without stamps. */
export function pagesText(stamps) {
  const pages = [...new Set(stamps.map((stamp) => stamp.pageIndex + 1))];
  if (pages.length === 0) return '';
  if (pages.length === 1) return text('signatureOnPage')(pages[0]);
  return text('signatureOnPages')(pageRangeText(pages));
}

export function placementText(state) {
  if (state.document === null) return text('openPdfFirst');
  if (state.stamps.length === 0) return text(state.document.signatures > 0 ? 'placeOnSigned' : 'place');
  return text('placed')(pagesText(state.stamps));
}

/** `platformTexts` holds the resolved `signing` and `install` texts of the platform. */
export function hintText(state, derived, platformTexts) {
  if (state.busy === 'saving') return text('chooseWhereToSave');
  if (state.busy === 'extending') return text('addingLongTerm');
  if (state.busy === 'signing') return `${text('signing')} ${platformTexts.signing}`.trim();
  if (state.identities.length === 0) return platformTexts.install;
  if (derived.usable === null) return text('chooseValidCertificate');
  if (derived.settled) {
    if (state.document === null) return text('openPdfHint');
    if (state.stamps.length === 0) return text('placeAtLeastOne');
    if (state.document.prepared === null) return text('preparingDocument');
    if (state.document.signatures > 0 && state.stamps.length > 1) return text('signsEachPage');
    return text('ready');
  }
  return text('chooseOneOfSeveral');
}

function certificateSummary(state, usable, now) {
  if (usable === null) return '';
  const label = certificateLabel(usable, now);
  if (state.identities.length === 1) return label;
  return text('certificateOf')(label, state.identities.indexOf(usable) + 1, state.identities.length);
}

/** For each step in order: its state ("done", "current" or "waiting") and whether it is folded. */
export function stepStates(state, flags) {
  const open = flags.indexOf(false);
  return flags.map((flag, index) => {
    const changing = index === 0 && state.changingCertificate;
    let stepState = 'waiting';
    if (changing) stepState = 'current';
    else if (flag) stepState = 'done';
    else if (index === open) stepState = 'current';
    return { state: stepState, folded: index < 3 && flag && !changing };
  });
}

/** Everything the panel shows, computed from the state, the list's selection and the time. */
export function panelView(state, selection, now, platformTexts) {
  const derived = derive(state, selection, now);
  const { selected, usable, settled, locked, flags } = derived;
  const selectedExpired = selected !== null && expiredAt(selected, now);
  const signedPieces = state.signedPath === null ? null : text('signedBy')(state.signer);
  const withFile = ([before, after], file) => ({ before, file, after });
  return {
    details: { certificate: selected, expired: selectedExpired },
    info: { text: selected === null ? '' : certificateLine(selected, now), expired: selectedExpired },
    stampContent: usable === null ? null : { name: usable.name, date: state.signingTime ?? now },
    documentName: state.document?.name ?? null,
    openStepText: text(state.document === null ? 'openPdf' : 'openAnother'),
    placed: placementText(state),
    documentSummary: state.document?.name ?? '',
    certificateSummary: certificateSummary(state, usable, now),
    certificateSummaryTitle: usable?.name ?? '',
    placeSummary: pagesText(state.stamps),
    signDisabled:
      locked || state.document === null || state.document.prepared === null || state.stamps.length === 0 || !settled,
    openDisabled: state.busy !== false,
    changeDisabled: locked,
    useDisabled: locked,
    useHidden: usable === null || (settled && !state.changingCertificate),
    certificateDisabled: locked || state.identities.length === 0,
    certificateTitle: selected?.name ?? '',
    hint: hintText(state, derived, platformTexts),
    longTerm: { hidden: state.signedPath !== null, disabled: locked, checked: state.longTerm },
    longTermSaved: state.longTermSaved === null ? null : withFile(text('longTermSaved')(), state.longTermSaved),
    signed:
      signedPieces === null
        ? null
        : { before: signedPieces[0], file: fileName(state.signedPath), after: signedPieces[1] },
    steps: stepStates(state, flags),
  };
}
