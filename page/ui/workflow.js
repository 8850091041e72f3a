// The signing workflow's transitions: loading the identities, opening, closing, confirming a
// certificate and signing, each a function of the workflow state and of what it is given: the
// host's commands, the signing engine, the viewer, the screen (the panel and banner as the page
// shows them) and the clock. Nothing here touches the page itself, so every transition runs
// against fakes as well as in the window.
import { addLongTerm, longTermNotice } from './long-term.js';
import { createTurns } from './overtaking.js';
import { fileName } from './panel.js';
import { errorText, text } from './texts.js';
import { mark } from './timeline.js';

const NO_TRUST = Object.freeze({ anchors: [], certificates: [] });

/**
 * `state` is the workflow state (panel.js's createState). `host.invoke` calls a command;
 * `engine` gives readCertificate, preparePdf, verifySignatures, signPdf, addLongTermValidation,
 * addDocumentTimestamp, TimestampError and CertificateRevokedError;
 * `viewer` gives showDocument and clearDocument; `screen` gives refresh, showError(message,
 * actions), showNotice(message), showSignatures() (draws the signatures list alone), hideBanner, setTitle(name or null), showPane(open), scrollToTop,
 * listIdentities(identities, now), usableIdentity() and painted() (resolves once what was changed is on screen); `clock.now()`
 * answers the current time; `trust()` asks the host for its trust store, which is kept for the run.
 */
export function createWorkflow({ state, host, engine, viewer, screen, clock, trust }) {
  // Each opening takes a turn; one overtaken by a later opening or a closing drops its result.
  const openings = createTurns();
  const track = (event) => host.invoke('track', { event }).catch(() => {});
  let checking = Promise.resolve();
  let trustStore = null;
  // What the pane shows, and the document settled there before the openings under way: an
  // opening that fails brings that document back as it was, its stamps included.
  let shownView = null;
  let beforeOpening = null;

  function show(bytes, onStamps, initialStamps) {
    shownView = { bytes, editable: onStamps !== null };
    return viewer.showDocument(bytes, onStamps, initialStamps);
  }

  // The engine holds each prepared document until told it can no longer be signed: when another
  // settles in its place, or none does. One kept to be brought back is held until then too.
  function settle(document) {
    const replaced = [state.document?.prepared, beforeOpening?.state.document?.prepared];
    state.document = document;
    beforeOpening = null;
    for (const prepared of new Set(replaced)) {
      if (prepared && prepared !== document?.prepared) engine.release(prepared);
    }
  }

  const stampsTaker = (turn) => (stamps) => {
    if (turn.aborted) return;
    state.stamps = stamps;
    screen.refresh();
  };

  // Asked the first time it is needed, never at start-up; a failure is not kept, so the next need
  // asks again.
  function keptTrustStore() {
    trustStore ??= trust().catch((error) => {
      trustStore = null;
      throw error;
    });
    return trustStore;
  }

  // Without the store every chain is reported as untrusted, which is what can be said then.
  const trustOrNone = () =>
    keptTrustStore().catch((error) => {
      console.warn('reading the trust store failed:', errorText(error));
      return NO_TRUST;
    });

  // Checks the signatures of `shown` (a prepared document, or bytes) in the engine's worker while
  // the pages show; the list fills in when the reports arrive, unless another document or result
  // is shown by then.
  function checkSignatures(shown, count, turn) {
    if (count === 0) {
      state.signatures = null;
      return;
    }
    const bytes = shown.bytes ?? shown;
    const record = { status: 'checking', bytes, reports: [], error: null };
    state.signatures = record;
    checking = (async () => {
      let outcome;
      try {
        const { anchors, certificates } = await trustOrNone();
        const reports = await engine.verifySignatures(shown, { anchors, certificates, now: clock.now() });
        outcome = { status: 'done', bytes, reports, error: null };
      } catch (error) {
        outcome = { status: 'failed', bytes, reports: [], error: errorText(error) };
      }
      if (turn.aborted || state.signatures !== record) return;
      state.signatures = outcome;
      screen.showSignatures();
    })();
  }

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

  // Shows `read` as the open document `name`: normalised, counted, its signatures checked.
  // `longTermSaved` names the file when it is the one long-term validation was just saved as.
  // Preparing takes seconds for a large file, so the file is shown as read meanwhile, and stamps
  // can be placed on it; nothing is signed until the engine has prepared it and said whether a
  // viewer shows the same of the prepared bytes. If not, they replace the view and its stamps.
  async function present(name, read, turn, longTermSaved = null) {
    if (state.document?.prepared !== null) {
      const { document, stamps, signedPath, signer, signingTime, signatures } = state;
      const settled = { document, stamps, signedPath, signer, signingTime, signatures };
      beforeOpening = { state: { ...settled, longTermSaved: state.longTermSaved }, view: shownView };
    }
    state.document = { name, bytes: null, signatures: 0, prepared: null };
    state.stamps = [];
    state.signedPath = null;
    state.signer = null;
    state.signingTime = null;
    state.signatures = null;
    state.longTermSaved = longTermSaved;
    screen.showPane(true);
    screen.setTitle(name);
    screen.scrollToTop();
    if (state.identities.length > 0) screen.hideBanner();
    screen.refresh();
    const takeStamps = stampsTaker(turn);
    // The viewer gets a copy of its own: the read bytes go to the engine.
    const preview = show(read.slice(), takeStamps).then(
      () => true,
      () => false,
    );
    let prepared;
    try {
      prepared = await engine.preparePdf(read, { handOver: true });
    } catch (error) {
      if (!turn.aborted) await bringBack(beforeOpening, turn);
      throw error;
    }
    mark('prepared');
    const previewShown = await preview;
    if (turn.aborted) {
      engine.release(prepared);
      return;
    }
    const { bytes, signatures } = prepared;
    settle({ name, bytes, signatures, prepared });
    checkSignatures(prepared, signatures, turn);
    const shownAsPrepared = prepared.showsAsRead && previewShown;
    if (!shownAsPrepared) state.stamps = [];
    screen.refresh();
    if (shownAsPrepared) {
      // The prepared bytes show the same, and are kept anyway: the page's copy of the file goes.
      shownView = { bytes, editable: true };
    } else {
      await show(bytes, takeStamps);
      if (turn.aborted) return;
    }
    mark('shown');
  }

  // Shows again the document that an opening was to replace, as `before` recorded it.
  async function bringBack(before, turn) {
    if (!before?.state.document || before.view === null) {
      await forgetDocument();
      return;
    }
    Object.assign(state, before.state);
    const { document, signedPath, signatures } = state;
    screen.setTitle(signedPath === null ? document.name : fileName(signedPath));
    // A check still under way was dropped with its opening's turn.
    if (signatures?.status === 'checking') checkSignatures(signatures.bytes, 1, turn);
    screen.refresh();
    try {
      await show(before.view.bytes, before.view.editable ? stampsTaker(turn) : null, state.stamps);
    } catch {
      if (!turn.aborted) await forgetDocument();
    }
  }

  async function openDocument(path) {
    const turn = openings.next();
    // The checks of a signed document need the store: it is read while the document is.
    keptTrustStore().catch(() => {});
    try {
      const read = await host.invoke('read_pdf');
      mark('read');
      if (turn.aborted) return;
      await present(fileName(path), read, turn);
    } catch (error) {
      if (!turn.aborted) screen.showError(text('cannotOpenPdf')(error));
    }
  }

  async function pickDocument() {
    if (state.busy !== false || state.picking) return;
    state.picking = true;
    // The workers that open a document load their code while the person chooses one, rather than
    // at start-up, where they would hold their memory before any document is open.
    engine.startAhead();
    viewer.startAhead();
    let path;
    try {
      path = await host.invoke('pick_pdf');
    } catch (error) {
      screen.showError(text('cannotOpenPdf')(error));
      return;
    } finally {
      state.picking = false;
    }
    mark('picked');
    if (path !== null) await openDocument(path);
  }

  // Empties the pane and forgets the document shown, as if none had been opened.
  async function forgetDocument() {
    settle(null);
    state.stamps = [];
    state.signedPath = null;
    state.signer = null;
    state.signingTime = null;
    state.signatures = null;
    state.longTermSaved = null;
    shownView = null;
    await viewer.clearDocument();
    screen.showPane(false);
    screen.setTitle(null);
    screen.refresh();
  }

  async function closeDocument() {
    if (state.busy !== false || state.document === null) return;
    openings.stop();
    await forgetDocument();
    screen.scrollToTop();
    if (state.identities.length > 0) screen.hideBanner();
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
      async sign(signedAttributes) {
        mark('key');
        const signature = await host.invoke('sign_signed_attributes', {
          certificate: identity.chain[0],
          signedAttributes: Array.from(signedAttributes),
        });
        mark('key-done');
        return Uint8Array.from(signature);
      },
    };
  }

  function signingFailed(error) {
    state.busy = false;
    state.signingTime = null;
    screen.refresh();
    if (error instanceof engine.CertificateRevokedError) {
      track('sign-failed');
      screen.showError(text('signerRevoked')(errorText(error)));
    } else if (error instanceof engine.TimestampError) {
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
    if (state.busy !== false || identity === null || !state.document?.prepared || state.stamps.length === 0) {
      return;
    }
    const turn = openings.current;
    const { prepared } = state.document;
    try {
      state.busy = 'signing';
      state.signingTime = clock.now();
      screen.hideBanner();
      screen.refresh();
      mark('signing');
      await screen.painted();
      mark('signing-painted');

      const options = { signingTime: state.signingTime, stamps: state.stamps };
      if (timestamped) {
        options.timestamp = async (request) => {
          mark('timestamp');
          const answer = await host.invoke('timestamp', request);
          mark('timestamp-done');
          return answer;
        };
      }
      const result = await engine.signPdf(prepared, signerOf(identity), options);
      mark('signed');
      let { pdf } = result;
      let notice = null;
      if (timestamped && state.longTerm) {
        state.busy = 'extending';
        screen.refresh();
        await screen.painted();
        const outcome = await addLongTerm(pdf, {
          engine,
          host,
          trust: await trustOrNone(),
          target: { latest: true },
          now: clock.now(),
        });
        pdf = outcome.pdf;
        notice = longTermNotice(outcome, { saving: true });
      }

      state.busy = 'saving';
      screen.refresh();
      await screen.painted();
      mark('saving');
      const saved = await saveSigned(pdf);
      state.busy = false;
      if (saved === null) {
        state.signingTime = null;
        screen.refresh();
        return;
      }
      // Saved, the document is not signed again: the panel stays locked until another is opened
      // or this one closed.
      engine.release(prepared);
      state.signedPath = saved;
      state.signer = result.signer;
      track('signed');
      checkSignatures(pdf, 1, turn);
      screen.refresh();
      screen.setTitle(fileName(saved));
      if (notice !== null) screen.showNotice(notice);
      if (!turn.aborted) await show(pdf, null);
    } catch (error) {
      signingFailed(error);
    }
  }

  const saveSigned = (pdf) => host.invoke('save_pdf', pdf, { headers: { 'x-signed-suffix': text('signedSuffix') } });

  function extendingEnded() {
    state.busy = false;
    state.extending = null;
    screen.refresh();
  }

  /**
   * Adds long-term validation to the signature in `field` of the document shown, and saves the
   * result through the save dialog; the saved file then becomes the open document.
   */
  async function addLongTermTo(field) {
    const shown = state.signatures;
    if (state.busy !== false || shown?.status !== 'done' || state.document === null) return;
    const turn = openings.current;
    let outcome;
    try {
      state.busy = 'extending';
      state.extending = field;
      screen.hideBanner();
      screen.refresh();
      await screen.painted();
      outcome = await addLongTerm(shown.bytes, {
        engine,
        host,
        trust: await trustOrNone(),
        target: { fieldName: field },
        now: clock.now(),
      });
      if (outcome.level === null) {
        extendingEnded();
        screen.showNotice(longTermNotice(outcome, { saving: false }));
        return;
      }
      state.busy = 'saving';
      screen.refresh();
      await screen.painted();
      const saved = await saveSigned(outcome.pdf);
      extendingEnded();
      if (saved === null || turn.aborted) return;
      const name = fileName(saved);
      const notice = longTermNotice(outcome, { saving: true });
      await present(name, outcome.pdf, openings.next(), name);
      if (notice !== null) screen.showNotice(notice);
    } catch (error) {
      extendingEnded();
      if (error instanceof engine.CertificateRevokedError) screen.showError(text('signerRevoked')(errorText(error)));
      else screen.showError(text('longTermFailed')(errorText(error)));
    }
  }

  function chooseLongTerm(checked) {
    state.longTerm = checked;
    screen.refresh();
  }

  return {
    loadIdentities,
    pickDocument,
    openDocument,
    closeDocument,
    confirmCertificate,
    changeCertificate,
    signDocument,
    addLongTermTo,
    chooseLongTerm,
    /** Resolves once the signatures being checked are in the state (for tests and benchmarks). */
    signaturesChecked: () => checking,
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
