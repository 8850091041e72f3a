import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, it } from 'node:test';
import './testing/build-settings.js';
import { createState } from './panel.js';
import { createFakeEngine } from './testing/fake-engine.js';
import { deferred } from './testing/fake-renderer.js';
import { setLanguage, text } from './texts.js';
import { createWorkflow } from './workflow.js';

class TimestampError extends Error {
  constructor(message) {
    super(message);
    this.name = 'TimestampError';
  }
}

class CertificateRevokedError extends Error {
  constructor(message) {
    super(message);
    this.name = 'CertificateRevokedError';
  }
}

const tick = () => new Promise((done) => setImmediate(done));
const signingTime = new Date('2026-06-01T12:00:00Z');
const identity = (name, signsDocuments = true) => ({
  name,
  signsDocuments,
  notAfter: new Date('2030-01-01T00:00:00Z'),
});

/**
 * The workflow over fakes. `answers[name](args, options)` answers a host command (a value, a
 * promise, or a throw); `engine` replaces engine entry points (`prepare` and `sign` say what a
 * preparation and a signing give). Everything the workflow does is written to `log`, in order, as
 * short lines.
 */
function scene({
  answers = {},
  engine = {},
  state = {},
  trust = async () => ({ anchors: [], certificates: [] }),
} = {}) {
  const log = [];
  const fixed = createState();
  // Signing goes without long-term validation unless a case asks for it.
  fixed.longTerm = false;
  Object.assign(fixed, state);
  const signaturesShown = [];
  const host = {
    invoke: async (name, args, options) => {
      log.push(`host ${name}${options?.headers ? ` ${JSON.stringify(options.headers)}` : ''}`);
      const answer = answers[name];
      if (answer === undefined) throw new Error(`no answer for ${name}`);
      return answer(args, options);
    },
  };
  const fakeEngine = createFakeEngine({
    TimestampError,
    CertificateRevokedError,
    // Checks that never end unless a case answers them: most cases are about something else.
    verifySignatures: () => new Promise(() => {}),
    readCertificate: ([code]) => {
      if (code === 0) throw new Error('unreadable');
      return identity(`HOLDER ${code}`, code !== 9);
    },
    prepare: async (bytes) => ({ bytes: Uint8Array.from([...bytes, 0]), signatures: 0 }),
    sign: async (prepared, signer, options) => {
      log.push(`engine signPdf ${prepared.bytes.length} bytes${options.timestamp ? ' timestamped' : ''}`);
      return { pdf: new Uint8Array([7, 7]), signer: 'HOLDER 1' };
    },
    ...engine,
  });
  // The document a case starts with was prepared by this engine before.
  if (fixed.document !== null) fakeEngine.hold(fixed.document.prepared);
  let actions = [];
  const reporters = [];
  const viewer = {
    showDocument: async (bytes, onStamps, initialStamps = []) => {
      const stamps = initialStamps.length > 0 ? ` with ${initialStamps.length} stamps` : '';
      log.push(`viewer show ${bytes.length} bytes${onStamps ? '' : ' read-only'}${stamps}`);
      if (onStamps) reporters.push(onStamps);
      return viewer.showing?.(bytes);
    },
    clearDocument: async () => log.push('viewer clear'),
    startAhead: () => {},
  };
  const screen = {
    refresh: () => log.push(`refresh busy=${fixed.busy}`),
    showError: (message, shown = []) => {
      actions = shown;
      log.push(`banner ${message}${shown.map((action) => ` [${action.label}]`).join('')}`);
    },
    showNotice: (message) => log.push(`notice ${message}`),
    showSignatures: () => signaturesShown.push(fixed.signatures),
    hideBanner: () => log.push('hide banner'),
    setTitle: (name) => log.push(`title ${name}`),
    showPane: (open) => log.push(`pane ${open ? 'open' : 'empty'}`),
    scrollToTop: () => {},
    listIdentities: (identities) => log.push(`list ${identities.map((each) => each.name).join(', ') || 'none'}`),
    usableIdentity: () => fixed.identities[0] ?? null,
    painted: async () => {},
  };
  const workflow = createWorkflow({
    state: fixed,
    host,
    engine: fakeEngine,
    viewer,
    screen,
    clock: { now: () => signingTime },
    trust,
  });
  return {
    workflow,
    answers,
    state: fixed,
    log,
    viewer,
    engine: fakeEngine,
    signaturesShown,
    /** Reports stamps as the viewer would after a change on the pages of the `which`-th opening. */
    place: (stamps, which) => reporters.at(which)(stamps),
    /** Presses the last banner's action button. */
    pressBannerAction: () => actions[0].run(),
  };
}

/** Holds the engine's preparations back until the function it answers is called. */
function holdPreparations(engine) {
  const held = deferred();
  const prepare = engine.prepare;
  engine.prepare = async (bytes) => {
    await held.promise;
    return prepare(bytes);
  };
  return () => held.resolve();
}

const ready = {
  identities: [{ ...identity('HOLDER 1'), chain: [[1]] }],
  document: {
    name: 'a.pdf',
    bytes: new Uint8Array([1, 2, 3]),
    signatures: 0,
    prepared: { bytes: new Uint8Array([1, 2, 3]), signatures: 0 },
  },
  stamps: [{ pageIndex: 0, rect: [1, 2, 3, 4], vertical: false }],
};
const opening = { read_pdf: () => new Uint8Array([1, 2]) };
const saving = (path) => ({ save_pdf: () => path, track: () => null, sign_signed_attributes: () => [1] });
const lines = (log, prefix) => log.filter((line) => line.startsWith(prefix));

beforeEach(() => setLanguage('en'));
afterEach(() => setLanguage('es'));

describe('the workflow transitions', () => {
  // The expected texts below are built now, in the language the tests run in.
  setLanguage('en');
  const cases = [
    {
      name: 'opening a document shows it, editable, and empties what the previous one had',
      given: {
        answers: { pick_pdf: () => '/home/ana/contrato.pdf', ...opening },
        state: { ...ready, signedPath: '/x-signed.pdf', signer: 'X', signingTime },
      },
      when: ({ workflow }) => workflow.pickDocument(),
      then: {
        state: {
          document: { name: 'contrato.pdf', bytes: [1, 2, 0], signatures: 0 },
          stamps: [],
          signedPath: null,
          signer: null,
          signingTime: null,
          picking: false,
        },
        log: [
          'host pick_pdf',
          'host read_pdf',
          'pane open',
          'title contrato.pdf',
          'hide banner',
          'refresh busy=false',
          'viewer show 2 bytes',
          'refresh busy=false',
          'viewer show 3 bytes',
        ],
      },
    },
    ...[
      ['its result', async (bytes) => ({ bytes, signatures: 0 })],
      [
        'its failure',
        async (bytes) => (bytes.length === 1 ? Promise.reject(new Error('late')) : { bytes, signatures: 0 }),
      ],
    ].map(([what, prepare]) => ({
      name: `an opening overtaken by a later one leaves nothing behind, not even ${what}`,
      given: {
        answers: {
          read_pdf: (() => {
            const first = deferred();
            let calls = 0;
            return () => {
              calls += 1;
              if (calls === 2) first.resolve();
              return calls === 1 ? first.promise.then(() => new Uint8Array([1])) : new Uint8Array([5, 5, 5]);
            };
          })(),
        },
        engine: { prepare },
      },
      when: async ({ workflow }) => {
        const first = workflow.openDocument('/first.pdf');
        await workflow.openDocument('/second.pdf');
        // The first one's read comes back last.
        await first;
      },
      then: {
        state: { document: { name: 'second.pdf', bytes: [5, 5, 5], signatures: 0 } },
        log: [
          'host read_pdf',
          'host read_pdf',
          'pane open',
          'title second.pdf',
          'refresh busy=false',
          'viewer show 3 bytes',
          'refresh busy=false',
          'viewer show 3 bytes',
        ],
      },
    })),
    {
      name: 'stamps reported for the document shown before are dropped, those of the open one kept',
      given: { answers: opening },
      when: async ({ workflow, place }) => {
        await workflow.openDocument('/first.pdf');
        await workflow.openDocument('/second.pdf');
        place([{ pageIndex: 0, rect: [1, 1, 81, 25], vertical: false }], -1);
        place([{ pageIndex: 3, rect: [1, 1, 81, 25], vertical: false }], 0);
      },
      then: { state: { stamps: [{ pageIndex: 0, rect: [1, 1, 81, 25], vertical: false }] } },
    },
    {
      name: 'a failing open dialog shows "could not open", and the dialog can be asked for again',
      given: { answers: { pick_pdf: () => Promise.reject('no dialog') } },
      when: async ({ workflow }) => {
        await workflow.pickDocument();
        await workflow.pickDocument();
      },
      then: {
        state: { picking: false },
        log: [
          'host pick_pdf',
          'banner Could not open the PDF: no dialog',
          'host pick_pdf',
          'banner Could not open the PDF: no dialog',
        ],
      },
    },
    {
      name: 'a closing overtakes an opening under way',
      given: { answers: { read_pdf: () => new Uint8Array([1]) }, state: ready },
      when: async ({ workflow }) => {
        const opened = workflow.openDocument('/late.pdf');
        await workflow.closeDocument();
        await opened;
      },
      then: {
        state: { document: null, stamps: [] },
        log: ['host read_pdf', 'viewer clear', 'pane empty', 'title null', 'refresh busy=false', 'hide banner'],
      },
    },
    {
      name: 'the workers that open a document start while the person chooses it',
      given: { answers: { pick_pdf: () => null } },
      when: async (run) => {
        run.engine.startAhead = () => run.log.push('engine start ahead');
        run.viewer.startAhead = () => run.log.push('viewer start ahead');
        await run.workflow.pickDocument();
      },
      then: { log: ['engine start ahead', 'viewer start ahead', 'host pick_pdf'] },
    },
    // Stamps placed on the file while it is prepared stay when the prepared bytes show the same,
    // and go with the view otherwise.
    ...[
      [
        true,
        'stays shown, with the stamps placed meanwhile',
        [{ pageIndex: 0, rect: [1, 1, 81, 25], vertical: false }],
      ],
      [false, 'is shown again as prepared, its stamps dropped', []],
    ].map(([showsAsRead, outcome, stamps]) => ({
      name: `a file ${showsAsRead ? 'shown' : 'not shown'} the same as its prepared bytes ${outcome}`,
      given: {
        answers: { pick_pdf: () => '/largo.pdf', ...opening },
        engine: { prepare: async (bytes) => ({ bytes: Uint8Array.from([...bytes, 0]), signatures: 0, showsAsRead }) },
      },
      when: async (run) => {
        const prepared = holdPreparations(run.engine);
        const opened = run.workflow.pickDocument();
        await tick();
        run.place([{ pageIndex: 0, rect: [1, 1, 81, 25], vertical: false }], 0);
        prepared();
        await opened;
      },
      then: {
        state: { document: { name: 'largo.pdf', bytes: [1, 2, 0], signatures: 0 }, stamps },
        log: [
          'host pick_pdf',
          'host read_pdf',
          'pane open',
          'title largo.pdf',
          'refresh busy=false',
          'viewer show 2 bytes',
          'refresh busy=false',
          'refresh busy=false',
          ...(showsAsRead ? [] : ['viewer show 3 bytes']),
        ],
      },
    })),
    {
      name: 'a file the viewer cannot show as read is shown as prepared',
      given: {
        answers: { pick_pdf: () => '/raro.pdf', ...opening },
        engine: {
          prepare: async (bytes) => ({ bytes: Uint8Array.from([...bytes, 0]), signatures: 0, showsAsRead: true }),
        },
      },
      when: async (run) => {
        run.viewer.showing = (bytes) => (bytes.length === 2 ? Promise.reject(new Error('bad xref')) : undefined);
        await run.workflow.pickDocument();
      },
      then: {
        state: { document: { name: 'raro.pdf', bytes: [1, 2, 0], signatures: 0 } },
        log: [
          'host pick_pdf',
          'host read_pdf',
          'pane open',
          'title raro.pdf',
          'refresh busy=false',
          'viewer show 2 bytes',
          'refresh busy=false',
          'viewer show 3 bytes',
        ],
      },
    },
    {
      name: 'signing waits for the preparation: a press of the sign button before it does nothing',
      given: { answers: { ...opening, ...saving('/x.pdf') }, state: { identities: ready.identities } },
      when: async (run) => {
        const prepared = holdPreparations(run.engine);
        const opened = run.workflow.openDocument('/a.pdf');
        await tick();
        run.place([{ pageIndex: 0, rect: [1, 1, 81, 25], vertical: false }], 0);
        await run.workflow.signDocument({ timestamped: false });
        prepared();
        await opened;
      },
      then: { state: { busy: false, signedPath: null }, absent: ['engine signPdf', 'banner'] },
    },
    // Shown as read or as prepared, the document comes back from its prepared bytes: the page
    // keeps no copy of the file once they are known to show the same.
    ...[false, true].map((showsAsRead) => ({
      name: `a file that fails to prepare brings back the document shown before (${showsAsRead ? 'as read' : 'as prepared'}), with its stamps`,
      given: {
        answers: opening,
        state: { identities: ready.identities },
        engine: { prepare: async (bytes) => ({ bytes: Uint8Array.from([...bytes, 0]), signatures: 0, showsAsRead }) },
      },
      when: async (run) => {
        await run.workflow.openDocument('/a.pdf');
        run.place([{ pageIndex: 0, rect: [1, 1, 81, 25], vertical: false }], -1);
        run.engine.prepare = () => Promise.reject(new Error('no catalog'));
        run.log.length = 0;
        await run.workflow.openDocument('/roto.pdf');
        run.place([{ pageIndex: 1, rect: [1, 1, 81, 25], vertical: false }], -1);
      },
      then: {
        state: {
          document: { name: 'a.pdf', bytes: [1, 2, 0], signatures: 0 },
          stamps: [{ pageIndex: 1, rect: [1, 1, 81, 25], vertical: false }],
        },
        log: [
          'host read_pdf',
          'pane open',
          'title roto.pdf',
          'hide banner',
          'refresh busy=false',
          'viewer show 2 bytes',
          'title a.pdf',
          'refresh busy=false',
          'viewer show 3 bytes with 1 stamps',
          'banner Could not open the PDF: no catalog',
          'refresh busy=false',
        ],
      },
    })),
    {
      name: 'an opening overtaken by one that fails brings back the document settled before both',
      given: { answers: opening },
      when: async (run) => {
        await run.workflow.openDocument('/a.pdf');
        const second = deferred();
        run.engine.prepare = () => second.promise;
        const overtaken = run.workflow.openDocument('/b.pdf');
        await tick();
        run.engine.prepare = () => Promise.reject(new Error('no catalog'));
        await run.workflow.openDocument('/c.pdf');
        second.resolve({ bytes: new Uint8Array(9), signatures: 0, showsAsRead: true });
        await overtaken;
      },
      then: {
        state: { document: { name: 'a.pdf', bytes: [1, 2, 0], signatures: 0 }, stamps: [] },
        last: 'banner Could not open the PDF: no catalog',
      },
    },
    {
      name: 'a file that fails to prepare empties the pane it was shown in',
      given: {
        answers: { pick_pdf: () => '/roto.pdf', ...opening },
        engine: { prepare: () => Promise.reject(new Error('no catalog')) },
        state: ready,
      },
      when: ({ workflow }) => workflow.pickDocument(),
      then: {
        state: { document: null, stamps: [] },
        log: [
          'host pick_pdf',
          'host read_pdf',
          'pane open',
          'title roto.pdf',
          'hide banner',
          'refresh busy=false',
          'viewer show 2 bytes',
          'viewer clear',
          'pane empty',
          'title null',
          'refresh busy=false',
          'banner Could not open the PDF: no catalog',
        ],
      },
    },
    ...[
      ['a failed read', { read_pdf: () => Promise.reject('the file is gone') }, {}, 'the file is gone', []],
      [
        'an engine that rejects the preparing whatever it throws',
        opening,
        { prepare: () => Promise.reject(new Error('the signing engine stopped')) },
        'the signing engine stopped',
        // The file was shown as read meanwhile.
        [
          'pane open',
          'title a.pdf',
          'refresh busy=false',
          'viewer show 2 bytes',
          'viewer clear',
          'pane empty',
          'title null',
          'refresh busy=false',
        ],
      ],
    ].map(([what, answers, engine, reason, shownMeanwhile]) => ({
      name: `${what} shows "could not open" and the next opening works`,
      given: { answers: { pick_pdf: () => '/a.pdf', ...answers }, engine },
      when: async (run) => {
        await run.workflow.pickDocument();
        Object.assign(run.engine, { prepare: async (bytes) => ({ bytes, signatures: 2, showsAsRead: true }) });
        run.answers.read_pdf = opening.read_pdf;
        await run.workflow.pickDocument();
      },
      then: {
        log: [
          'host pick_pdf',
          'host read_pdf',
          ...shownMeanwhile,
          `banner Could not open the PDF: ${reason}`,
          'host pick_pdf',
          'host read_pdf',
          'pane open',
          'title a.pdf',
          'refresh busy=false',
          'viewer show 2 bytes',
          'refresh busy=false',
        ],
        state: { document: { name: 'a.pdf', bytes: [1, 2], signatures: 2 } },
      },
    })),
    {
      name: 'a viewer that fails (its renderer died) shows "could not open"; the panel keeps the document',
      given: { answers: opening },
      when: async (run) => {
        run.viewer.showing = () => Promise.reject(new Error('the PDF renderer failed: out of memory'));
        await run.workflow.openDocument('/big.pdf');
      },
      then: {
        state: { document: { name: 'big.pdf', bytes: [1, 2, 0], signatures: 0 }, busy: false, picking: false },
        last: 'banner Could not open the PDF: the PDF renderer failed: out of memory',
      },
    },
    {
      name: 'signing goes signing, saving, then shows the signed file read-only',
      given: { answers: { ...saving('/docs/a-signed.pdf'), timestamp: () => [1] }, state: ready },
      when: ({ workflow }) => workflow.signDocument({ timestamped: true }),
      then: {
        state: { busy: false, signedPath: '/docs/a-signed.pdf', signer: 'HOLDER 1', signingTime },
        log: [
          'hide banner',
          'refresh busy=signing',
          'engine signPdf 3 bytes timestamped',
          'refresh busy=saving',
          'host save_pdf {"x-signed-suffix":"-signed"}',
          'host track',
          'refresh busy=false',
          'title a-signed.pdf',
          'viewer show 2 bytes read-only',
        ],
      },
    },
    {
      name: 'a cancelled save returns to ready, with no banner and no event',
      given: { answers: saving(null), state: ready },
      when: ({ workflow }) => workflow.signDocument({ timestamped: true }),
      then: {
        state: { busy: false, signingTime: null, signedPath: null },
        log: [
          'hide banner',
          'refresh busy=signing',
          'engine signPdf 3 bytes timestamped',
          'refresh busy=saving',
          'host save_pdf {"x-signed-suffix":"-signed"}',
          'refresh busy=false',
        ],
      },
    },
    {
      name: 'a time-stamp failure offers signing without one, which then signs',
      given: {
        answers: saving('/a-signed.pdf'),
        state: ready,
        engine: {
          sign: async (bytes, signer, options) => {
            if (options.timestamp) throw new TimestampError('the authority did not answer');
            return { pdf: new Uint8Array([7]), signer: 'HOLDER 1' };
          },
        },
      },
      when: async (run) => {
        const { workflow, state, log } = run;
        await workflow.signDocument({ timestamped: true });
        assert.equal(state.busy, false);
        assert.equal(state.signingTime, null);
        assert.equal(
          log.at(-1),
          `banner ${text('cannotTimestamp')(new TimestampError('the authority did not answer'))} [${text('signWithoutTimestamp')}]`,
        );
        await run.pressBannerAction();
      },
      then: { state: { signedPath: '/a-signed.pdf', busy: false }, last: 'viewer show 1 bytes read-only' },
    },
    ...[
      [
        'the engine rejecting the signing (its worker died)',
        { sign: () => Promise.reject(new Error('the signing engine stopped')) },
        {},
      ],
      ['the key refusing to sign', {}, { sign_signed_attributes: () => Promise.reject('the PIN was wrong') }],
      ['the save failing', {}, { save_pdf: () => Promise.reject('the disk is full') }],
    ].map(([what, engine, answers]) => ({
      name: `${what} shows "could not sign", sends "sign-failed", and the sign button works again`,
      given: {
        answers: { ...saving('/a-signed.pdf'), ...answers },
        state: ready,
        engine: {
          sign: async (bytes, signer) => {
            await signer.sign(new Uint8Array([1]));
            return { pdf: new Uint8Array([7]), signer: 'HOLDER 1' };
          },
          ...engine,
        },
      },
      when: async ({ workflow, state }) => {
        await workflow.signDocument({ timestamped: false });
        assert.equal(state.busy, false);
        assert.equal(state.signingTime, null);
        assert.equal(state.signedPath, null);
      },
      then: { last: /^banner Could not sign: .+$/, tracked: 1 },
    })),
    {
      name: 'the identities arrive: unreadable and non-signing ones are skipped',
      given: { answers: { identities: () => [[[1]], [[0]], [[9]], [[2]]], track: () => null } },
      when: ({ workflow }) => workflow.loadIdentities(),
      then: { state: { skipped: 2 }, log: ['host identities', 'list HOLDER 1, HOLDER 2', 'refresh busy=false'] },
    },
    {
      name: 'no identity that can sign: the banner offers to install one and "no-certificate" is sent',
      given: { answers: { identities: () => [[[9]]], track: () => null, open_install_guide: () => null } },
      when: ({ workflow }) => workflow.loadIdentities(),
      then: {
        state: { identities: [], skipped: 1 },
        log: [
          'host identities',
          'list none',
          'host track',
          `banner ${text('noCertificates')(1)} [${text('howToInstall')}]`,
          'refresh busy=false',
        ],
      },
    },
    {
      name: 'identities that cannot be read leave the panel waiting, with a banner',
      given: { answers: { identities: () => Promise.reject('the store is locked') } },
      when: ({ workflow }) => workflow.loadIdentities(),
      then: { log: ['host identities', 'banner Could not read the certificates: the store is locked'] },
    },
    {
      name: 'changing the certificate reopens the step until one is confirmed',
      given: { state: { certificateConfirmed: false } },
      when: ({ workflow, state }) => {
        workflow.changeCertificate();
        assert.equal(state.changingCertificate, true);
        workflow.confirmCertificate();
      },
      then: { state: { certificateConfirmed: true, changingCertificate: false } },
    },
    {
      name: 'while signing, drops, menu items, opening and closing are refused',
      given: { state: { ...ready, busy: 'signing' } },
      when: async ({ workflow }) => {
        workflow.dropped('/b.pdf');
        workflow.dropped(null);
        workflow.menu('new');
        workflow.menu('open');
        await workflow.pickDocument();
        await workflow.signDocument({ timestamped: true });
      },
      then: { log: [], state: { document: ready.document } },
    },
    {
      name: 'a second open dialog is refused while one is up, and a dropped non-PDF is named',
      given: { answers: { pick_pdf: () => new Promise(() => {}) } },
      when: async ({ workflow }) => {
        workflow.pickDocument();
        workflow.menu('open');
        await tick();
        workflow.dropped(null);
      },
      then: { log: ['host pick_pdf', `banner ${text('onlyPdfs')}`], state: { picking: true } },
    },
  ];

  for (const { name, given = {}, when, then } of cases) {
    it(name, async () => {
      const run = scene({ ...given, answers: { ...given.answers } });
      await when(run);
      await tick();
      for (const [key, value] of Object.entries(then.state ?? {})) {
        const actual = run.state[key];
        // The engine's handle of the prepared document is its own; the document's bytes and count
        // are what the workflow shows.
        const shown = (document) => {
          if (!document) return document;
          const rest = { ...document, bytes: [...document.bytes] };
          delete rest.prepared;
          return rest;
        };
        const comparable = key === 'document' ? shown(actual) : actual;
        const expected = key === 'document' ? shown(value) : value;
        assert.deepEqual(comparable, expected, key);
      }
      if (then.log) assert.deepEqual(run.log, then.log);
      if (then.last instanceof RegExp) assert.match(run.log.at(-1), then.last);
      else if (then.last) assert.equal(run.log.at(-1), then.last);
      for (const absent of [then.absent ?? []].flat()) assert.deepEqual(lines(run.log, absent), []);
      if (then.tracked !== undefined) assert.equal(lines(run.log, 'host track').length, then.tracked);
    });
  }
});

describe('the signatures of the document shown, and long-term validation', () => {
  const report = (field, level, verdict = 'valid') => ({ field, kind: 'signature', level, verdict });
  const verifying = (log) => async (shown, options) => {
    const bytes = shown.bytes ?? shown;
    log.push(`engine verify ${bytes.length} bytes, ${options.anchors.length} anchors`);
    return [report('Firma1', bytes.length > 2 ? 'B-LTA' : 'B-T')];
  };
  // A long-term engine whose steps are logged; `missing` and `revoked` make the validation fail.
  const longTermEngine = (log, { missing = false, revoked = false, stampFails = false } = {}) => ({
    addLongTermValidation: async (bytes, options) => {
      const target = options.latest ? 'latest' : options.fieldName;
      log.push(
        `engine addLongTermValidation ${bytes.length} bytes ${target}, ${options.certificates.length} certificates`,
      );
      if (revoked) throw new CertificateRevokedError('the signer’s certificate was revoked (keyCompromise)');
      if (missing) {
        return {
          pdf: Uint8Array.from(bytes),
          extended: [],
          missing: [{ field: 'Firma1', certificate: 'Firmante', role: 'signer', reason: 'the responder is down' }],
        };
      }
      return { pdf: Uint8Array.from([...bytes, 1]), extended: ['Firma1'], missing: [] };
    },
    addDocumentTimestamp: async (bytes, { timestamp }) => {
      log.push(`engine addDocumentTimestamp ${bytes.length} bytes`);
      if (stampFails) throw new TimestampError('the authority is down');
      await timestamp(new Uint8Array([9]));
      return { pdf: Uint8Array.from([...bytes, 2]), field: 'Firma2' };
    },
  });
  const trusted = async () => ({ anchors: ['AQID'], certificates: ['BAU='] });

  function longTermScene({ state = {}, options = {}, answers = {}, trust }) {
    const run = scene({
      answers: { ...saving('/docs/a-signed.pdf'), timestamp: () => new Uint8Array([5]), ...opening, ...answers },
      state: { ...ready, longTerm: true, ...state },
      trust,
    });
    Object.assign(run.engine, { verifySignatures: verifying(run.log), ...longTermEngine(run.log, options) });
    return run;
  }

  const cases = [
    {
      name: 'signing with long-term validation adds the data and a document time-stamp, then saves that',
      given: {},
      when: ({ workflow }) => workflow.signDocument({ timestamped: true }),
      then: {
        log: [
          'hide banner',
          'refresh busy=signing',
          'engine signPdf 3 bytes timestamped',
          'refresh busy=extending',
          'engine addLongTermValidation 2 bytes latest, 2 certificates',
          'engine addDocumentTimestamp 3 bytes',
          'host timestamp',
          'refresh busy=saving',
          'host save_pdf {"x-signed-suffix":"-signed"}',
          'host track',
          'refresh busy=false',
          'title a-signed.pdf',
          'viewer show 4 bytes read-only',
          'engine verify 4 bytes, 1 anchors',
        ],
        signatures: { status: 'done', level: 'B-LTA' },
      },
    },
    {
      name: 'validation data that cannot be had saves the signature as it is, with a notice',
      given: { options: { missing: true } },
      when: ({ workflow }) => workflow.signDocument({ timestamped: true }),
      then: {
        absent: 'engine addDocumentTimestamp',
        includes: [
          'host save_pdf {"x-signed-suffix":"-signed"}',
          'notice The signature was saved without long-term validation (level B-T): the revocation data of Firmante could not be had: the responder is down',
          'viewer show 2 bytes read-only',
        ],
        state: { signedPath: '/docs/a-signed.pdf', busy: false },
      },
    },
    {
      name: 'a document time-stamp that fails keeps the validation data, with a notice',
      given: { options: { stampFails: true } },
      when: ({ workflow }) => workflow.signDocument({ timestamped: true }),
      then: {
        includes: [
          'notice The long-term validation was saved without the document time stamp (level B-LT): the authority is down',
          'viewer show 3 bytes read-only',
        ],
      },
    },
    {
      name: 'a revoked signer saves nothing and says so',
      given: { options: { revoked: true } },
      when: ({ workflow }) => workflow.signDocument({ timestamped: true }),
      then: {
        absent: 'host save_pdf',
        last: "banner Nothing was saved: the signer's certificate is revoked. the signer’s certificate was revoked (keyCompromise)",
        state: { signedPath: null, busy: false, signingTime: null },
        tracked: 1,
      },
    },
    ...[
      ['unchecked', { longTerm: false }, true],
      ['checked, when signing without a time-stamp', {}, false],
    ].map(([what, state, timestamped]) => ({
      name: `long-term validation ${what} saves the signature alone`,
      given: { state },
      when: ({ workflow }) => workflow.signDocument({ timestamped }),
      then: { absent: 'engine addLongTermValidation', includes: ['viewer show 2 bytes read-only'] },
    })),
    {
      name: 'a signed document opened is checked against the trust store, asked for once',
      given: { state: { document: null }, answers: { read_pdf: () => new Uint8Array([1, 2]) } },
      when: async ({ workflow, engine }) => {
        engine.prepare = async (bytes) => ({ bytes: Uint8Array.from([...bytes, 0]), signatures: 1 });
        await workflow.openDocument('/docs/signed.pdf');
        await workflow.signaturesChecked();
        await workflow.openDocument('/docs/other.pdf');
        await workflow.signaturesChecked();
      },
      then: {
        signatures: { status: 'done', level: 'B-LTA' },
        trustAsked: 1,
        includes: ['engine verify 3 bytes, 1 anchors'],
      },
    },
    {
      name: 'the checks of a document replaced before they end are dropped',
      given: { state: { document: null } },
      when: async ({ workflow, engine, state }) => {
        const first = deferred();
        engine.verifySignatures = ({ bytes }) =>
          bytes.length === 3 ? first.promise : Promise.resolve([report('Mine', 'B-B')]);
        state.longTerm = true;
        let reads = 0;
        // The first document has three bytes once prepared, the second four.
        engine.prepare = async () => ({ bytes: new Uint8Array((reads += 1) === 1 ? 3 : 4), signatures: 1 });
        await workflow.openDocument('/docs/first.pdf');
        await workflow.openDocument('/docs/second.pdf');
        first.resolve([report('Theirs', 'B-T')]);
        await tick();
      },
      then: { signatures: { status: 'done', field: 'Mine' } },
    },
    {
      name: 'a trust store that cannot be read leaves the chains untrusted, and the list still fills in',
      given: { state: { document: null } },
      when: async (run) => {
        run.trustFails();
        run.engine.prepare = async (bytes) => ({ bytes: Uint8Array.from([...bytes, 0]), signatures: 1 });
        await run.workflow.openDocument('/docs/signed.pdf');
        await run.workflow.signaturesChecked();
      },
      then: { signatures: { status: 'done' }, includes: ['engine verify 3 bytes, 0 anchors'] },
    },
    {
      name: 'adding long-term validation to a signature saves it and opens what was saved',
      given: { state: { signatures: { status: 'done', bytes: new Uint8Array([4, 4]), reports: [] } } },
      when: ({ workflow }) => workflow.addLongTermTo('Firma1'),
      then: {
        includes: [
          'hide banner',
          'refresh busy=extending',
          'engine addLongTermValidation 2 bytes Firma1, 2 certificates',
          'engine addDocumentTimestamp 3 bytes',
          'refresh busy=saving',
          'host save_pdf {"x-signed-suffix":"-signed"}',
          'title a-signed.pdf',
          'viewer show 5 bytes',
        ],
        state: { longTermSaved: 'a-signed.pdf', extending: null, busy: false, stamps: [] },
        document: 'a-signed.pdf',
      },
    },
    {
      name: 'adding long-term validation without the data saves nothing and says what is missing',
      given: {
        options: { missing: true },
        state: { signatures: { status: 'done', bytes: new Uint8Array([4, 4]), reports: [] } },
      },
      when: ({ workflow }) => workflow.addLongTermTo('Firma1'),
      then: {
        absent: 'host save_pdf',
        last: 'notice Could not add long-term validation: the revocation data of Firmante could not be had: the responder is down',
        state: { busy: false, extending: null, longTermSaved: null },
      },
    },
    {
      name: 'adding long-term validation is refused while busy or before the checks are done',
      given: { state: { busy: 'signing', signatures: { status: 'done', bytes: new Uint8Array([4]), reports: [] } } },
      when: async ({ workflow, state }) => {
        await workflow.addLongTermTo('Firma1');
        state.busy = false;
        state.signatures = { status: 'checking', bytes: new Uint8Array([4]), reports: [] };
        await workflow.addLongTermTo('Firma1');
      },
      then: { log: [] },
    },
  ];

  for (const { name, given = {}, when, then } of cases) {
    it(name, async () => {
      let trustAsked = 0;
      let trustFails = false;
      const run = longTermScene({
        ...given,
        trust: () => {
          trustAsked += 1;
          return trustFails ? Promise.reject('the store is locked') : trusted();
        },
      });
      run.trustFails = () => {
        trustFails = true;
      };
      await when(run);
      await run.workflow.signaturesChecked();
      await tick();
      for (const [key, value] of Object.entries(then.state ?? {})) assert.deepEqual(run.state[key], value, key);
      if (then.log) assert.deepEqual(run.log, then.log);
      for (const line of then.includes ?? []) assert.ok(run.log.includes(line), `${line}\n${run.log.join('\n')}`);
      for (const absent of [then.absent ?? []].flat()) assert.deepEqual(lines(run.log, absent), []);
      if (then.last) assert.equal(run.log.at(-1), then.last);
      if (then.tracked !== undefined) assert.equal(lines(run.log, 'host track').length, then.tracked);
      if (then.trustAsked !== undefined) assert.equal(trustAsked, then.trustAsked);
      if (then.document) assert.equal(run.state.document.name, then.document);
      if (then.signatures) {
        const { status, level, field } = then.signatures;
        assert.equal(run.state.signatures.status, status);
        if (level) assert.equal(run.state.signatures.reports[0].level, level);
        if (field) assert.equal(run.state.signatures.reports[0].field, field);
      }
    });
  }
});

describe('the documents the engine holds', () => {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const stamp = { pageIndex: 0, rect: [1, 1, 81, 25], vertical: false };

  // Files whose bytes are their names, opened from "/docs". A file whose preparation a case holds
  // (`holdPreparation`) waits for its gate; one named "roto…" cannot be prepared. `held()` names
  // the documents the engine holds.
  function documentsScene({ answers = {} } = {}) {
    const gates = new Map();
    let reading = null;
    const run = scene({
      answers: { ...saving('/docs/uno-signed.pdf'), read_pdf: () => encoder.encode(reading), ...answers },
      state: { identities: ready.identities },
      engine: {
        prepare: async (bytes) => {
          const name = decoder.decode(bytes);
          await gates.get(name)?.promise;
          if (name.startsWith('roto')) throw new Error('no catalog');
          return { bytes, signatures: 0 };
        },
      },
    });
    return Object.assign(run, {
      open(name) {
        reading = name;
        return run.workflow.openDocument(`/docs/${name}`);
      },
      holdPreparation(name) {
        gates.set(name, deferred());
      },
      endPreparation(name) {
        gates.get(name).resolve();
        return tick();
      },
      held: () => run.engine.held().map((prepared) => decoder.decode(prepared.bytes)),
    });
  }

  // The document shown stays signable whatever the order in which an opening overtaken while it
  // was prepared and the failing opening that overtook it end.
  for (const [order, ends] of [
    ['the overtaken one is prepared before the last one fails', ['dos.pdf', 'roto.pdf']],
    ['the last one fails before the overtaken one is prepared', ['roto.pdf', 'dos.pdf']],
  ]) {
    it(`an opening overtaken and a last one that fails leave the shown document signable: ${order}`, async () => {
      const run = documentsScene();
      await run.open('uno.pdf');
      run.place([stamp], 0);
      run.holdPreparation('dos.pdf');
      run.holdPreparation('roto.pdf');
      const overtaken = run.open('dos.pdf');
      await tick();
      const failing = run.open('roto.pdf');
      await tick();
      for (const name of ends) await run.endPreparation(name);
      await Promise.all([overtaken, failing]);

      assert.equal(run.state.document.name, 'uno.pdf');
      assert.deepEqual(run.held(), ['uno.pdf']);
      await run.workflow.signDocument({ timestamped: false });
      assert.equal(run.state.signedPath, '/docs/uno-signed.pdf');
      assert.deepEqual(lines(run.log, 'banner'), ['banner Could not open the PDF: no catalog']);
      assert.deepEqual(lines(run.log, 'engine signPdf'), ['engine signPdf 7 bytes']);
    });
  }

  const cases = [
    {
      name: 'opening another document lets the one shown before go',
      when: async (run) => {
        await run.open('uno.pdf');
        await run.open('dos.pdf');
      },
      held: ['dos.pdf'],
    },
    {
      name: 'closing the document lets it go',
      when: async (run) => {
        await run.open('uno.pdf');
        await run.workflow.closeDocument();
      },
      held: [],
    },
    {
      name: 'a preparation that a closing overtook is let go when it ends',
      when: async (run) => {
        await run.open('uno.pdf');
        run.holdPreparation('dos.pdf');
        const overtaken = run.open('dos.pdf');
        await tick();
        await run.workflow.closeDocument();
        await run.endPreparation('dos.pdf');
        await overtaken;
      },
      held: [],
    },
    {
      name: 'a preparation that a later opening overtook is let go when it ends last',
      when: async (run) => {
        run.holdPreparation('uno.pdf');
        const overtaken = run.open('uno.pdf');
        await tick();
        await run.open('dos.pdf');
        await run.endPreparation('uno.pdf');
        await overtaken;
      },
      held: ['dos.pdf'],
    },
    {
      name: 'an opening that fails keeps the document shown',
      when: async (run) => {
        await run.open('uno.pdf');
        await run.open('roto.pdf');
      },
      held: ['uno.pdf'],
    },
    {
      name: 'a document whose pages fail to show is kept, as the panel keeps it',
      when: async (run) => {
        await run.open('uno.pdf');
        run.viewer.showing = () => Promise.reject(new Error('the PDF renderer failed: out of memory'));
        await run.open('dos.pdf');
      },
      held: ['dos.pdf'],
    },
    {
      name: 'a signed document, once saved, is let go',
      when: async (run) => {
        await run.open('uno.pdf');
        run.place([stamp], 0);
        await run.workflow.signDocument({ timestamped: false });
        assert.equal(run.state.signedPath, '/docs/uno-signed.pdf');
      },
      held: [],
    },
    ...[
      ['a cancelled save', { save_pdf: () => null }],
      ['a failed signing', { sign_signed_attributes: () => Promise.reject('the PIN was wrong') }],
    ].map(([what, answers]) => ({
      name: `${what} keeps the document, to be signed again`,
      answers,
      when: async (run) => {
        await run.open('uno.pdf');
        run.place([stamp], 0);
        run.engine.sign = async (prepared, signer) => ({ pdf: await signer.sign(prepared.bytes), signer: 'HOLDER 1' });
        await run.workflow.signDocument({ timestamped: false });
        assert.equal(run.state.signedPath, null);
      },
      held: ['uno.pdf'],
    })),
  ];

  for (const { name, answers, when, held } of cases) {
    it(name, async () => {
      const run = documentsScene({ answers });
      await when(run);
      await tick();
      assert.deepEqual(run.held(), held);
    });
  }
});
