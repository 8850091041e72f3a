// The page's main program: starts the page, loads the identities, offers a newer version and runs
// the four steps of the signing panel. The workflow state is one record; `refresh` redraws the
// whole panel from it through the rules in panel.js.
import { countSignatures, preparePdf, readCertificate, signPdf, TimestampError } from './engine.js';
import { createAnnouncer } from './announcer.js';
import { hideBanner, showBanner } from './banner.js';
import { findElements } from './elements.js';
import { invoke, listen, onDragDrop } from './host.js';
import { createState, fileName, panelView } from './panel.js';
import {
  certificateLabel,
  chooseLanguage,
  errorText,
  fillCertificateDetails,
  platformText,
  setLanguage,
  setPlatform,
  shortcutLabel,
  text,
  websiteHost,
} from './texts.js';
import * as viewer from './viewer.js';
import { installZoomInput } from './zoom-input.js';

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

/** Replaces every bound text and accessible label under `root` with the current language's. */
function applyTexts(root) {
  for (const element of root.querySelectorAll('[data-text]')) element.textContent = text(element.dataset.text);
  for (const element of root.querySelectorAll('[data-label]')) {
    element.setAttribute('aria-label', text(element.dataset.label));
  }
}

export async function start() {
  const language = chooseLanguage(navigator.languages);
  setLanguage(language);
  document.documentElement.lang = language;
  applyTexts(document);

  const platform = await invoke('platform');
  setPlatform(platform);
  const platformTexts = {
    signing: platformText(text('signingPrompt')),
    install: platformText(text('install')),
    reveal: platformText(text('reveal')),
  };
  const elements = findElements(document);
  const state = createState();
  // Each opening takes a number; an opening overtaken by a later one drops its result.
  let openings = 0;

  const setTitle = (name) => {
    document.title = name === null ? TITLE : `${name} — ${TITLE}`;
  };
  const announcer = createAnnouncer(elements.announcer);
  const errorBanner = (message, actions) => {
    showBanner(elements.banner, 'error', message, actions);
    announcer.announce(message);
  };
  const track = (event) => invoke('track', { event }).catch(() => {});
  // Commands whose only outcome worth showing is their failure.
  const command = (name) => () => invoke(name).catch((error) => errorBanner(errorText(error)));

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
    if (view.stampContent !== null) viewer.drawStampPreview(elements.preview, view.stampContent);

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

    const signed = view.signed !== null;
    elements.hint.hidden = signed;
    elements.sign.hidden = signed;
    elements.signed.hidden = !signed;
    elements.signedActions.hidden = !signed;
    if (signed) {
      const file = document.createElement('b');
      file.textContent = view.signed.file;
      elements.signed.replaceChildren(view.signed.before, file, view.signed.after);
    } else {
      elements.signed.replaceChildren();
    }
    announcer.hint(signed ? elements.signed.textContent : view.hint);

    view.steps.forEach(({ state: stepState, folded }, index) => {
      const step = elements.steps[index];
      const wasCurrent = step.dataset.state === 'current';
      step.dataset.state = stepState;
      step.toggleAttribute('data-folded', folded);
      if (stepState === 'current' && !wasCurrent) step.scrollIntoView({ block: 'nearest' });
    });
  }

  function usableIdentity() {
    const { value, disabled } = selection();
    return disabled || value === '' ? null : (state.identities[Number(value)] ?? null);
  }

  async function loadIdentities() {
    let chains;
    try {
      chains = await invoke('identities');
    } catch (error) {
      errorBanner(text('cannotReadCertificates')(error));
      return;
    }
    const kept = [];
    for (const chain of chains) {
      try {
        const summary = readCertificate(Uint8Array.from(chain[0]));
        if (summary.signsDocuments) kept.push({ ...summary, chain });
      } catch {
        // An unreadable certificate is no identity to offer.
      }
    }
    state.identities = kept;
    state.skipped = chains.length - kept.length;

    const now = new Date();
    const options = kept.map((identity, index) => {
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

    if (kept.length === 0) {
      const none = document.createElement('option');
      none.textContent = text('noCertificate');
      none.value = '';
      elements.certificate.replaceChildren(none);
      elements.installGuide.hidden = false;
      track('no-certificate');
      errorBanner(text('noCertificates')(state.skipped), [
        { label: text('howToInstall'), run: () => invoke('open_install_guide') },
      ]);
    }
    refresh();
  }

  async function checkForUpdate() {
    let latest;
    try {
      latest = await invoke('newer_version');
    } catch (error) {
      console.warn('checking for a newer version failed:', errorText(error));
      return;
    }
    if (latest === null) return;
    const version = await invoke('version');
    elements.updateText.textContent = text('newVersion')(latest, version);
    elements.updateLater.onclick = () => elements.update.close();
    elements.updateDownload.onclick = () => {
      elements.update.close();
      invoke('open_downloads').catch((error) => errorBanner(errorText(error)));
    };
    elements.update.showModal();
  }

  async function pickDocument() {
    if (state.busy !== false || state.picking) return;
    state.picking = true;
    let path;
    try {
      path = await invoke('pick_pdf');
    } catch (error) {
      errorBanner(text('cannotOpenPdf')(error));
      return;
    } finally {
      state.picking = false;
    }
    if (path !== null) await openDocument(path);
  }

  async function openDocument(path) {
    const opening = ++openings;
    try {
      const read = await invoke('read_pdf');
      const bytes = await preparePdf(read);
      const signatures = await countSignatures(bytes);
      if (opening !== openings) return;
      state.document = { name: fileName(path), bytes, signatures };
      state.stamps = [];
      state.signedPath = null;
      state.signer = null;
      state.signingTime = null;
      elements.empty.hidden = true;
      elements.zoomBar.hidden = false;
      setTitle(state.document.name);
      // The panel must not offer to sign the previous document's stamps while the pages load.
      refresh();
      await viewer.showDocument(elements.pages, bytes, (stamps) => {
        if (opening !== openings) return;
        state.stamps = stamps;
        refresh();
      });
      if (opening !== openings) return;
      elements.viewer.scrollTop = 0;
      if (state.identities.length > 0) hideBanner(elements.banner);
      refresh();
    } catch (error) {
      if (opening === openings) errorBanner(text('cannotOpenPdf')(error));
    }
  }

  async function closeDocument() {
    if (state.busy !== false || state.document === null) return;
    openings += 1;
    state.document = null;
    state.stamps = [];
    state.signedPath = null;
    state.signer = null;
    state.signingTime = null;
    await viewer.clearDocument();
    elements.empty.hidden = false;
    elements.zoomBar.hidden = true;
    elements.viewer.scrollTop = 0;
    if (state.identities.length > 0) hideBanner(elements.banner);
    setTitle(null);
    refresh();
  }

  function confirmCertificate() {
    state.certificateConfirmed = true;
    state.changingCertificate = false;
    refresh();
  }

  async function signDocument({ timestamped }) {
    const identity = usableIdentity();
    if (state.busy !== false || identity === null || state.document === null || state.stamps.length === 0) return;
    const opening = openings;
    try {
      state.busy = 'signing';
      state.signingTime = new Date();
      hideBanner(elements.banner);
      refresh();
      await nextFrame();

      const signer = {
        certificates: identity.chain.map((certificate) => Uint8Array.from(certificate)),
        sign: async (signedAttributes) =>
          Uint8Array.from(
            await invoke('sign_signed_attributes', {
              certificate: identity.chain[0],
              signedAttributes: Array.from(signedAttributes),
            }),
          ),
      };
      const options = { signingTime: state.signingTime, stamps: state.stamps };
      if (timestamped) options.timestamp = (request) => invoke('timestamp', request);
      const result = await signPdf(state.document.bytes, signer, options);

      state.busy = 'saving';
      refresh();
      await nextFrame();
      const saved = await invoke('save_pdf', result.pdf, { headers: { 'x-signed-suffix': text('signedSuffix') } });
      state.busy = false;
      if (saved === null) {
        state.signingTime = null;
        refresh();
        return;
      }
      state.signedPath = saved;
      state.signer = result.signer;
      track('signed');
      refresh();
      setTitle(fileName(saved));
      if (opening === openings) await viewer.showDocument(elements.pages, result.pdf, null);
    } catch (error) {
      state.busy = false;
      state.signingTime = null;
      refresh();
      if (error instanceof TimestampError) {
        track('timestamp-failed');
        errorBanner(text('cannotTimestamp')(error), [
          { label: text('signWithoutTimestamp'), run: () => signDocument({ timestamped: false }) },
        ]);
      } else {
        track('sign-failed');
        errorBanner(text('cannotSign')(error));
      }
    }
  }

  function applyZoom(mode, point) {
    elements.zoom.value = mode === 'fit' ? 'fit' : String(mode);
    viewer.setZoom(mode, point).catch((error) => console.error('zooming failed', error));
  }

  function stepZoom(direction, point) {
    const level = viewer.nextZoomLevel(direction);
    if (level !== null && level !== undefined) applyZoom(level, point);
  }

  // Wiring, in start-up order.
  elements.openEmpty.addEventListener('click', pickDocument);
  elements.openStep.addEventListener('click', pickDocument);
  elements.openAgain.addEventListener('click', pickDocument);
  elements.sign.addEventListener('click', () => signDocument({ timestamped: true }));
  elements.installGuide.addEventListener('click', command('open_install_guide'));

  elements.version.textContent = text('version')(await invoke('version'));
  elements.website.textContent = websiteHost;
  elements.website.title = text('websiteTitle');
  elements.website.addEventListener('click', command('open_website'));

  elements.revealSigned.textContent = platformTexts.reveal;
  // The markup carries this button's Spanish text unbound; the panel may wait long for its first refresh.
  elements.openStep.textContent = text('openPdf');
  elements.openSigned.addEventListener('click', command('open_file'));
  elements.revealSigned.addEventListener('click', command('reveal_file'));

  elements.certificate.addEventListener('change', confirmCertificate);
  elements.useCertificate.addEventListener('click', confirmCertificate);
  elements.changeCertificate.addEventListener('click', () => {
    state.changingCertificate = true;
    refresh();
    elements.certificate.focus();
  });

  const fitOption = new Option(text('zoomFit')(100), 'fit');
  const levelOptions = viewer.zoomLevels.map((level) => new Option(`${level * 100} %`, String(level)));
  elements.zoom.replaceChildren(fitOption, ...levelOptions);
  elements.zoom.value = 'fit';
  elements.zoom.addEventListener('change', () => {
    const { value } = elements.zoom;
    applyZoom(value === 'fit' ? 'fit' : Number(value), null);
  });
  elements.zoomIn.addEventListener('click', () => stepZoom(1, null));
  elements.zoomOut.addEventListener('click', () => stepZoom(-1, null));
  elements.zoomOut.title = text('zoomOut')(shortcutLabel('−'));
  elements.zoomIn.title = text('zoomIn')(shortcutLabel('+'));
  elements.zoom.title = text('zoomTitle')(shortcutLabel('0'), platformText(text('zoomWheel')));
  elements.pages.addEventListener('zoomed', () => {
    fitOption.textContent = text('zoomFit')(Math.round(viewer.currentScale() * 100));
  });

  installZoomInput({
    window,
    platform,
    elements,
    viewer,
    actions: { close: closeDocument, open: pickDocument, stepZoom, applyZoom },
  });
  onDragDrop(({ type }) => {
    elements.viewer.classList.toggle('dropping', type === 'enter' || type === 'over');
  });
  listen('menu', (item) => {
    if (item === 'new') closeDocument();
    else if (item === 'open') pickDocument();
  });
  listen('pdf-dropped', (path) => {
    if (state.busy !== false) return;
    if (path === null) errorBanner(text('onlyPdfs'));
    else openDocument(path);
  });

  loadIdentities();
  checkForUpdate().catch((error) => console.warn('checking for a newer version failed:', errorText(error)));
}
