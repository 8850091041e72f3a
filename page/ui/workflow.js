// The signing workflow's transitions: loading the identities, opening, closing, confirming a
// certificate and signing, each a function of the workflow state and of what it is given: the
// host's commands, the signing engine, the viewer, the screen (the panel and banner as the page
// shows them) and the clock. Nothing here touches the page itself, so every transition runs
// against fakes as well as in the window.
import { createTurns } from './overtaking.js';
import { fileName } from './panel.js';
import { text } from './texts.js';

/**
 * `state` is the workflow state (panel.js's createState). `host.invoke` calls a command;
 * `engine` gives readCertificate, preparePdf, countSignatures, signPdf and TimestampError;
 * `viewer` gives showDocument and clearDocument; `screen` gives refresh, showError(message,
 * actions), hideBanner, setTitle(name or null), showPane(open), scrollToTop,
 * listIdentities(identities, now), usableIdentity() and painted() (resolves once what was changed is on screen); `clock.now()`
 * answers the current time.
 */
export function createWorkflow({ state, host, engine, viewer, screen, clock }) {
  // Each opening takes a turn; one overtaken by a later opening or a closing drops its result.
  const openings = createTurns();
  const track = (event) => host.invoke('track', { event }).catch(() => {});

  async function loadIdentities() {
    let chains;
    try {
      chains = await host.invoke('identities');
    } catch (error) {
      screen.showError(text('cannotReadCertificates')(error));
      return;
    }
    const kept = [];
    for (const chain of chains) {
      try {
        const summary = engine.readCertificate(Uint8Array.from(chain[0]));
        if (summary.signsDocuments) kept.push({ ...summary, chain });
      } catch {
        // An unreadable certificate is no identity to offer.
      }
    }
    state.identities = kept;
    state.skipped = chains.length - kept.length;
    screen.listIdentities(kept, clock.now());
    if (kept.length === 0) {
      track('no-certificate');
      screen.showError(text('noCertificates')(state.skipped), [
        { label: text('howToInstall'), run: () => host.invoke('open_install_guide') },
      ]);
    }
    screen.refresh();
  }

  async function openDocument(path) {
    const turn = openings.next();
    try {
      const read = await host.invoke('read_pdf');
      const bytes = await engine.preparePdf(read);
      const signatures = await engine.countSignatures(bytes);
      if (turn.aborted) return;
      state.document = { name: fileName(path), bytes, signatures };
      state.stamps = [];
      state.signedPath = null;
      state.signer = null;
      state.signingTime = null;
      screen.showPane(true);
      screen.setTitle(state.document.name);
      // The panel must not offer to sign the previous document's stamps while the pages load.
      screen.refresh();
      await viewer.showDocument(bytes, (stamps) => {
        if (turn.aborted) return;
        state.stamps = stamps;
        screen.refresh();
      });
      if (turn.aborted) return;
      screen.scrollToTop();
      if (state.identities.length > 0) screen.hideBanner();
      screen.refresh();
    } catch (error) {
      if (!turn.aborted) screen.showError(text('cannotOpenPdf')(error));
    }
  }

  async function pickDocument() {
    if (state.busy !== false || state.picking) return;
    state.picking = true;
    let path;
    try {
      path = await host.invoke('pick_pdf');
    } catch (error) {
      screen.showError(text('cannotOpenPdf')(error));
      return;
    } finally {
      state.picking = false;
    }
    if (path !== null) await openDocument(path);
  }

  async function closeDocument() {
    if (state.busy !== false || state.document === null) return;
    openings.stop();
    state.document = null;
    state.stamps = [];
    state.signedPath = null;
    state.signer = null;
    state.signingTime = null;
    await viewer.clearDocument();
    screen.showPane(false);
    screen.scrollToTop();
    if (state.identities.length > 0) screen.hideBanner();
    screen.setTitle(null);
    screen.refresh();
  }

  function confirmCertificate() {
    state.certificateConfirmed = true;
    state.changingCertificate = false;
    screen.refresh();
  }

  function changeCertificate() {
    state.changingCertificate = true;
    screen.refresh();
  }

  function signerOf(identity) {
    return {
      certificates: identity.chain.map((certificate) => Uint8Array.from(certificate)),
      sign: async (signedAttributes) =>
        Uint8Array.from(
          await host.invoke('sign_signed_attributes', {
            certificate: identity.chain[0],
            signedAttributes: Array.from(signedAttributes),
          }),
        ),
    };
  }

  function signingFailed(error) {
    state.busy = false;
    state.signingTime = null;
    screen.refresh();
    if (error instanceof engine.TimestampError) {
      track('timestamp-failed');
      screen.showError(text('cannotTimestamp')(error), [
        { label: text('signWithoutTimestamp'), run: () => signDocument({ timestamped: false }) },
      ]);
    } else {
      track('sign-failed');
      screen.showError(text('cannotSign')(error));
    }
  }

  async function signDocument({ timestamped }) {
    const identity = screen.usableIdentity();
    if (state.busy !== false || identity === null || state.document === null || state.stamps.length === 0) return;
    const turn = openings.current;
    try {
      state.busy = 'signing';
      state.signingTime = clock.now();
      screen.hideBanner();
      screen.refresh();
      await screen.painted();

      const options = { signingTime: state.signingTime, stamps: state.stamps };
      if (timestamped) options.timestamp = (request) => host.invoke('timestamp', request);
      const result = await engine.signPdf(state.document.bytes, signerOf(identity), options);

      state.busy = 'saving';
      screen.refresh();
      await screen.painted();
      const saved = await host.invoke('save_pdf', result.pdf, {
        headers: { 'x-signed-suffix': text('signedSuffix') },
      });
      state.busy = false;
      if (saved === null) {
        state.signingTime = null;
        screen.refresh();
        return;
      }
      state.signedPath = saved;
      state.signer = result.signer;
      track('signed');
      screen.refresh();
      screen.setTitle(fileName(saved));
      if (!turn.aborted) await viewer.showDocument(result.pdf, null);
    } catch (error) {
      signingFailed(error);
    }
  }

  return {
    loadIdentities,
    pickDocument,
    openDocument,
    closeDocument,
    confirmCertificate,
    changeCertificate,
    signDocument,
    /** The application menu's items. */
    menu(item) {
      if (item === 'new') closeDocument();
      else if (item === 'open') pickDocument();
    },
    /** A file dropped on the window: its path, or null when it is not a PDF. */
    dropped(path) {
      if (state.busy !== false) return;
      if (path === null) screen.showError(text('onlyPdfs'));
      else openDocument(path);
    },
  };
}
