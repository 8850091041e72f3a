// The workflow as the page shows it: the panel copied from panel.js's view of the state onto the
// elements, the banner, the window title, the document pane and the certificate list.
import { createAnnouncer } from './announcer.js';
import { hideBanner, showBanner } from './banner.js';
import { panelView } from './panel.js';
import { createSignaturesScreen } from './signatures-screen.js';
import { certificateLabel, fillCertificateDetails, text } from './texts.js';

const TITLE = 'Vellumark';

// Resolves once the browser has painted what was changed before the call, so that a state shown
// before slow work is on screen while that work runs. A hidden window gets no frames, so a short
// timer ends the wait there.
function nextFrame() {
  return new Promise((done) => {
    const fallback = setTimeout(done, 100);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(fallback);
        done();
      }, 0),
    );
  });
}

/**
 * The screen of the workflow (see workflow.js) on the page's `elements`. `state` is the workflow
 * state, `viewer` draws the stamps and their preview, `platformTexts` are the resolved platform
 * texts.
 */
export function createScreen({ document, elements, state, viewer, drawStampPreview, platformTexts }) {
  const announcer = createAnnouncer(elements.announcer);
  const signatures = createSignaturesScreen({ document, elements });

  function selection() {
    const option = elements.certificate.selectedOptions[0];
    return { value: option?.value ?? '', disabled: option?.disabled ?? true };
  }

  function refresh() {
    const now = new Date();
    const view = panelView(state, selection(), now, platformTexts);

    if (view.details.certificate === null) elements.certificateDetails.replaceChildren();
    else fillCertificateDetails(elements.certificateDetails, view.details.certificate, now);
    elements.certificateDetails.classList.toggle('expired', view.details.expired);
    elements.certificateInfo.textContent = view.info.text;
    elements.certificateInfo.classList.toggle('expired', view.info.expired);
    elements.certificateInfo.hidden = view.details.certificate === null;
    elements.certificateMore.hidden = view.details.certificate === null;

    viewer.setStampContent(view.stampContent);
    elements.preview.hidden = view.stampContent === null;
    if (view.stampContent !== null) drawStampPreview(elements.preview, view.stampContent);

    elements.documentName.textContent = view.documentName ?? '';
    elements.documentName.hidden = view.documentName === null;
    elements.openStep.textContent = view.openStepText;
    elements.placed.textContent = view.placed;

    elements.documentSummary.textContent = view.documentSummary;
    elements.certificateSummary.textContent = view.certificateSummary;
    elements.certificateSummary.title = view.certificateSummaryTitle;
    elements.placeSummary.textContent = view.placeSummary;

    elements.sign.disabled = view.signDisabled;
    elements.openStep.disabled = view.openDisabled;
    elements.openAgain.disabled = view.openDisabled;
    elements.changeCertificate.disabled = view.changeDisabled;
    elements.useCertificate.disabled = view.useDisabled;
    elements.useCertificate.hidden = view.useHidden;
    elements.certificate.disabled = view.certificateDisabled;
    elements.certificate.title = view.certificateTitle;
    elements.hint.textContent = view.hint;
    elements.longTermChoice.hidden = view.longTerm.hidden;
    elements.longTerm.disabled = view.longTerm.disabled;
    elements.longTerm.checked = view.longTerm.checked;

    const signed = view.signed !== null;
    // When the signed result takes the sign button's place and the keyboard has none (the button
    // lost the focus while disabled for signing), the keyboard goes on from the result's first action.
    const justSigned = signed && elements.signed.hidden;
    const focusLost = [elements.sign, document.body, null].includes(document.activeElement);
    elements.hint.hidden = signed;
    elements.sign.hidden = signed;
    elements.signed.hidden = !signed;
    elements.signedActions.hidden = !signed;
    if (signed) {
      const file = document.createElement('b');
      file.textContent = view.signed.file;
      elements.signed.replaceChildren(view.signed.before, file, view.signed.after);
      if (justSigned && focusLost) elements.openSigned.focus();
    } else {
      elements.signed.replaceChildren();
    }
    announcer.hint(signed ? elements.signed.textContent : view.hint);

    signatures.update(state);
    elements.longTermSaved.hidden = view.longTermSaved === null;
    if (view.longTermSaved === null) elements.longTermSaved.replaceChildren();
    else {
      const file = document.createElement('b');
      file.textContent = view.longTermSaved.file;
      elements.longTermSaved.replaceChildren(view.longTermSaved.before, file, view.longTermSaved.after);
    }

    view.steps.forEach(({ state: stepState, folded }, index) => {
      const step = elements.steps[index];
      const wasCurrent = step.dataset.state === 'current';
      step.dataset.state = stepState;
      step.toggleAttribute('data-folded', folded);
      if (stepState === 'current' && !wasCurrent) step.scrollIntoView({ block: 'nearest' });
    });
  }

  /** Fills the certificate list, choosing the first valid entry; without identities, says so. */
  function listIdentities(identities, now) {
    const options = identities.map((identity, index) => {
      const option = document.createElement('option');
      option.textContent = certificateLabel(identity, now);
      option.value = String(index);
      option.disabled = identity.notAfter < now;
      return option;
    });
    elements.certificate.replaceChildren(...options);
    const firstValid = options.find((option) => !option.disabled);
    if (firstValid) firstValid.selected = true;
    else elements.certificate.selectedIndex = -1;
    if (identities.length > 0) return;
    const none = document.createElement('option');
    none.textContent = text('noCertificate');
    none.value = '';
    elements.certificate.replaceChildren(none);
    elements.installGuide.hidden = false;
  }

  return {
    refresh,
    listIdentities,
    usableIdentity() {
      const { value, disabled } = selection();
      return disabled || value === '' ? null : (state.identities[Number(value)] ?? null);
    },
    showError(message, actions) {
      showBanner(elements.banner, 'error', message, actions);
      announcer.announce(message);
    },
    /** A warning that nothing failed outright: something could not be done and was left out. */
    showNotice(message) {
      showBanner(elements.banner, 'warning', message);
      announcer.announce(message);
    },
    showSignatures: () => signatures.update(state),
    hideBanner: () => hideBanner(elements.banner),
    setTitle(name) {
      document.title = name === null ? TITLE : `${name} — ${TITLE}`;
    },
    /** Shows the document pane with its zoom bar, or the empty pane's invitation to open. */
    showPane(open) {
      elements.empty.hidden = open;
      elements.zoomBar.hidden = !open;
    },
    scrollToTop() {
      elements.viewer.scrollTop = 0;
    },
    painted: nextFrame,
  };
}
