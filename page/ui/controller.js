// The page's main program: starts the page (language, texts, platform, version), wires the
// panel, the menu, drops and zoom to the workflow (workflow.js), and starts loading the
// identities and checking for a newer version. The workflow state is one record; the screen
// (panel-screen.js) redraws the whole panel from it through the rules in panel.js.
import * as engine from './engine.js';
import { findElements } from './elements.js';
import { invoke, listen, onDragDrop } from './host.js';
import { createState, fileName } from './panel.js';
import { createScreen } from './panel-screen.js';
import {
  chooseLanguage,
  errorText,
  platformText,
  setLanguage,
  setPlatform,
  shortcutLabel,
  text,
  websiteHost,
} from './texts.js';
import { createViewer, drawStampPreview, zoomLevels } from './viewer.js';
import { rendererLoader } from './viewer/renderer-loader.js';
import { createWorkflow } from './workflow.js';
import { installZoomInput } from './zoom-input.js';

/** Replaces every bound text and accessible label under `root` with the current language's. */
function applyTexts(root) {
  for (const element of root.querySelectorAll('[data-text]')) element.textContent = text(element.dataset.text);
  for (const element of root.querySelectorAll('[data-label]')) {
    element.setAttribute('aria-label', text(element.dataset.label));
  }
}

async function checkForUpdate(elements, showError) {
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
    invoke('open_downloads').catch((error) => showError(errorText(error)));
  };
  elements.update.showModal();
}

/** The zoom list, buttons and their tooltips, and the fit entry's factor after every layout. */
function wireZoom(elements, viewer) {
  function applyZoom(mode, point) {
    elements.zoom.value = mode === 'fit' ? 'fit' : String(mode);
    viewer.setZoom(mode, point).catch((error) => console.error('zooming failed', error));
  }
  function stepZoom(direction, point) {
    const level = viewer.nextZoomLevel(direction);
    if (level !== null && level !== undefined) applyZoom(level, point);
  }
  const fitOption = new Option(text('zoomFit')(100), 'fit');
  const levelOptions = zoomLevels.map((level) => new Option(`${level * 100} %`, String(level)));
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
  return { applyZoom, stepZoom };
}

/** The signatures list's buttons: showing a signature's stamp, and adding long-term validation. */
function wireSignatures(elements, state, viewer, workflow) {
  elements.signatures.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action]');
    if (!button) return;
    const { field } = button.closest('li').dataset;
    if (button.dataset.action === 'extend') {
      workflow.addLongTermTo(field);
      return;
    }
    const report = state.signatures?.reports.find((each) => each.field === field);
    if (report?.widget) viewer.highlightSignature(report.widget);
  });
  elements.longTermChoice.title = text('longTermChoiceHint');
  elements.longTerm.addEventListener('change', () => workflow.chooseLongTerm(elements.longTerm.checked));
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
  const viewer = createViewer(elements.pages, { loader: rendererLoader(window) });
  const screen = createScreen({ document, elements, state, viewer, drawStampPreview, platformTexts });
  const workflow = createWorkflow({
    state,
    host: { invoke },
    engine,
    viewer,
    screen,
    clock: { now: () => new Date() },
    trust: () => invoke('trust_store'),
  });
  // Commands whose only outcome worth showing is their failure.
  const command = (name) => () => invoke(name).catch((error) => screen.showError(errorText(error)));

  // Wiring, in start-up order.
  elements.openEmpty.addEventListener('click', workflow.pickDocument);
  elements.openStep.addEventListener('click', workflow.pickDocument);
  elements.openAgain.addEventListener('click', workflow.pickDocument);
  elements.sign.addEventListener('click', () => workflow.signDocument({ timestamped: true }));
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

  wireSignatures(elements, state, viewer, workflow);

  elements.certificate.addEventListener('change', workflow.confirmCertificate);
  elements.useCertificate.addEventListener('click', workflow.confirmCertificate);
  elements.changeCertificate.addEventListener('click', () => {
    workflow.changeCertificate();
    elements.certificate.focus();
  });

  const zoom = wireZoom(elements, viewer);
  installZoomInput({
    window,
    platform,
    elements,
    viewer,
    actions: { close: workflow.closeDocument, open: workflow.pickDocument, ...zoom },
  });
  onDragDrop(({ type }) => {
    elements.viewer.classList.toggle('dropping', type === 'enter' || type === 'over');
  });
  listen('menu', workflow.menu);
  listen('pdf-dropped', workflow.dropped);
  // The host loaded this page again after the previous one's web process ended.
  listen('page-restarted', (path) => screen.showError(text('pageRestarted')(path === null ? null : fileName(path))));

  workflow.loadIdentities();
  checkForUpdate(elements, screen.showError).catch((error) =>
    console.warn('checking for a newer version failed:', errorText(error)),
  );
}
