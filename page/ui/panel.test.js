import assert from 'node:assert/strict';
import { afterEach, describe, it } from 'node:test';
import './testing/build-settings.js';
import { createState, fileName, panelView } from './panel.js';
import { setLanguage, text } from './texts.js';

const now = new Date('2026-06-01T12:00:00Z');
const identity = (name, notAfter) => ({
  name,
  nif: null,
  issuer: 'Test CA',
  issuerOrganization: null,
  notBefore: new Date('2020-01-01T00:00:00Z'),
  notAfter: new Date(notAfter),
  signsDocuments: true,
  chain: [[1, 2, 3]],
});
const ana = identity('ANA GARCÍA', '2030-01-01T00:00:00Z');
const luis = identity('LUIS PÉREZ', '2031-01-01T00:00:00Z');
const old = identity('OLD SIGNER', '2021-01-01T00:00:00Z');
const platformTexts = { signing: '', install: 'Import your certificate' };
const unsigned = { name: 'contract.pdf', bytes: new Uint8Array(), signatures: 0 };
const signedBefore = { name: 'signed.pdf', bytes: new Uint8Array(), signatures: 1 };
// Shown as read while the engine prepares it.
const preparing = { name: 'large.pdf', bytes: null, signatures: 0, prepared: null };
const stamp = (pageIndex) => ({ pageIndex, rect: [10, 10, 230, 76], vertical: false });

const chosen = (index, disabled = false) => ({ value: String(index), disabled });
const nothingChosen = { value: '', disabled: true };

function view(changes, selection = chosen(0)) {
  return panelView({ ...createState(), ...changes }, selection, now, platformTexts);
}

afterEach(() => setLanguage('es'));

describe('the hint under the sign button', () => {
  const cases = [
    ['saving wins over everything', { identities: [ana], busy: 'saving' }, chosen(0), 'chooseWhereToSave'],
    [
      'signing without a platform prompt has no trailing space',
      { identities: [ana], busy: 'signing' },
      chosen(0),
      { literal: 'Signing…' },
    ],
    ['no identities asks to install one', {}, nothingChosen, { literal: 'Import your certificate' }],
    ['only expired identities ask for a valid one', { identities: [old] }, chosen(0, true), 'chooseValidCertificate'],
    ['one valid identity without a document', { identities: [ana, old] }, chosen(0), 'openPdfHint'],
    ['a document without stamps', { identities: [ana], document: unsigned }, chosen(0), 'placeAtLeastOne'],
    [
      'stamps on an unsigned document',
      { identities: [ana], document: unsigned, stamps: [stamp(0), stamp(1)] },
      chosen(0),
      'ready',
    ],
    [
      'stamps on a document still being prepared',
      { identities: [ana], document: preparing, stamps: [stamp(0)] },
      chosen(0),
      'preparingDocument',
    ],
    [
      'a document being prepared without stamps',
      { identities: [ana], document: preparing },
      chosen(0),
      'placeAtLeastOne',
    ],
    [
      'one stamp on a signed document',
      { identities: [ana], document: signedBefore, stamps: [stamp(0)] },
      chosen(0),
      'ready',
    ],
    [
      'two stamps on a signed document',
      { identities: [ana], document: signedBefore, stamps: [stamp(0), stamp(2)] },
      chosen(0),
      'signsEachPage',
    ],
    [
      'two valid identities unconfirmed',
      { identities: [ana, luis], document: unsigned },
      chosen(0),
      'chooseOneOfSeveral',
    ],
    [
      'two valid identities confirmed',
      { identities: [ana, luis], certificateConfirmed: true },
      chosen(1),
      'openPdfHint',
    ],
  ];
  for (const [name, changes, selection, expected] of cases) {
    it(name, () => {
      setLanguage('en');
      const hint = view(changes, selection).hint;
      assert.equal(hint, expected.literal ?? text(expected));
    });
  }

  it('adds the platform prompt after the signing text', () => {
    const hint = panelView({ ...createState(), identities: [ana], busy: 'signing' }, chosen(0), now, {
      signing: 'Windows puede pedirte la contraseña o el PIN de tu certificado.',
      install: '',
    }).hint;
    assert.equal(hint, 'Firmando… Windows puede pedirte la contraseña o el PIN de tu certificado.');
  });
});

describe('the sign button and the certificate controls', () => {
  const ready = { identities: [ana], document: unsigned, stamps: [stamp(0)] };
  const cases = [
    ['ready to sign', ready, chosen(0), false],
    ['no stamps', { ...ready, stamps: [] }, chosen(0), true],
    ['no document', { ...ready, document: null }, chosen(0), true],
    ['a document still being prepared', { ...ready, document: preparing }, chosen(0), true],
    ['signing', { ...ready, busy: 'signing' }, chosen(0), true],
    ['already signed and saved', { ...ready, signedPath: '/tmp/x-signed.pdf', signer: 'ANA' }, chosen(0), true],
    ['two valid identities, none confirmed', { ...ready, identities: [ana, luis] }, chosen(0), true],
    [
      'two valid identities, one confirmed',
      { ...ready, identities: [ana, luis], certificateConfirmed: true },
      chosen(1),
      false,
    ],
    ['an expired identity among valid ones is chosen', { ...ready, identities: [ana, old] }, chosen(1, true), true],
  ];
  for (const [name, changes, selection, disabled] of cases) {
    it(`sign is ${disabled ? 'disabled' : 'enabled'}: ${name}`, () => {
      assert.equal(view(changes, selection).signDisabled, disabled);
    });
  }

  it('locks the certificate list, change and use while busy or after saving, and opening only while busy', () => {
    for (const changes of [{ busy: 'signing' }, { busy: 'saving' }, { signedPath: '/a.pdf', signer: 'A' }]) {
      const shown = view({ ...ready, ...changes });
      assert.deepEqual(
        [shown.certificateDisabled, shown.changeDisabled, shown.useDisabled, shown.openDisabled],
        [true, true, true, changes.busy !== undefined],
        JSON.stringify(changes),
      );
    }
    assert.equal(view({}, nothingChosen).certificateDisabled, true);
  });

  it('shows "use this certificate" until the choice is settled, and again while changing', () => {
    assert.equal(view({ identities: [ana, luis] }).useHidden, false);
    assert.equal(view({ identities: [ana, luis], certificateConfirmed: true }).useHidden, true);
    assert.equal(view({ identities: [ana] }).useHidden, true);
    assert.equal(view({ identities: [ana], changingCertificate: true }).useHidden, false);
    assert.equal(view({ identities: [old] }, chosen(0, true)).useHidden, true);
  });
});

describe('the steps', () => {
  const states = (changes, selection) =>
    view(changes, selection).steps.map((step) => `${step.state}${step.folded ? '+' : ''}`);
  const cases = [
    ['nothing settled', { identities: [ana, luis] }, chosen(0), ['current', 'waiting', 'waiting', 'waiting']],
    ['one valid identity', { identities: [ana] }, chosen(0), ['done+', 'current', 'waiting', 'waiting']],
    ['a document open', { identities: [ana], document: unsigned }, chosen(0), ['done+', 'done+', 'current', 'waiting']],
    [
      'a stamp placed',
      { identities: [ana], document: unsigned, stamps: [stamp(0)] },
      chosen(0),
      ['done+', 'done+', 'done+', 'current'],
    ],
    [
      'signed and saved',
      { identities: [ana], document: unsigned, stamps: [stamp(0)], signedPath: '/a-signed.pdf', signer: 'A' },
      chosen(0),
      ['done+', 'done+', 'done+', 'done'],
    ],
    [
      'changing the certificate reopens step 1 beside the open step',
      { identities: [ana], document: unsigned, changingCertificate: true },
      chosen(0),
      ['current', 'done+', 'current', 'waiting'],
    ],
    [
      'a document before any certificate',
      { document: unsigned },
      nothingChosen,
      ['current', 'done+', 'waiting', 'waiting'],
    ],
  ];
  for (const [name, changes, selection, expected] of cases) {
    it(name, () => assert.deepEqual(states(changes, selection), expected));
  }
});

describe('the texts of the panel', () => {
  it('describes placement by the pages of the stamps, in stamp order, without repeats', () => {
    setLanguage('en');
    assert.equal(view({ document: unsigned }).placed, text('place'));
    assert.equal(view({ document: signedBefore }).placed, text('placeOnSigned'));
    assert.equal(view({}).placed, text('openPdfFirst'));
    const several = view({ document: unsigned, stamps: [stamp(3), stamp(0), stamp(1)] });
    assert.equal(several.placeSummary, 'Signature on pages 1–2 and 4');
    assert.equal(several.placed, text('placed')('Signature on pages 1–2 and 4'));
    assert.equal(view({ document: unsigned, stamps: [stamp(4)] }).placeSummary, 'Signature on page 5');
    assert.equal(view({ document: unsigned }).placeSummary, '');
  });

  it('summarises the certificate with its place in the list when there are several', () => {
    const three = view({ identities: [ana, old, luis], certificateConfirmed: true }, chosen(2));
    assert.equal(three.certificateSummary, 'LUIS PÉREZ (3 de 3)');
    assert.equal(three.certificateSummaryTitle, 'LUIS PÉREZ');
    assert.equal(view({ identities: [ana] }).certificateSummary, 'ANA GARCÍA');
    assert.equal(view({ identities: [old] }, chosen(0, true)).certificateSummary, '');
  });

  it('puts the saved file name between the two pieces of "signed by"', () => {
    const signed = view({
      identities: [ana],
      document: unsigned,
      signedPath: 'C:\\Docs\\a/contrato-firmado.pdf',
      signer: 'ANA',
    });
    assert.deepEqual(signed.signed, {
      before: 'Firmado por ANA y guardado como «',
      file: 'contrato-firmado.pdf',
      after: '».',
    });
    assert.equal(view({ identities: [ana] }).signed, null);
  });

  it('stamps show the holder and the signing time once signing started, and nothing without a usable identity', () => {
    const signingTime = new Date('2026-06-01T12:30:00Z');
    assert.deepEqual(view({ identities: [ana], signingTime }).stampContent, { name: 'ANA GARCÍA', date: signingTime });
    assert.deepEqual(view({ identities: [ana] }).stampContent, { name: 'ANA GARCÍA', date: now });
    assert.equal(view({ identities: [old] }, chosen(0, true)).stampContent, null);
  });

  it('marks an expired selection in the details and the summary line', () => {
    const expired = view({ identities: [old] }, chosen(0, true));
    assert.equal(expired.details.expired, true);
    assert.match(expired.info.text, /^Test CA · caducó el /);
    assert.equal(view({ identities: [ana] }).details.expired, false);
  });

  it('names a file by the last part of its path, whichever separator came last', () => {
    assert.equal(fileName('/home/ana/a.pdf'), 'a.pdf');
    assert.equal(fileName('C:\\Users\\ana\\b.pdf'), 'b.pdf');
    assert.equal(fileName('c.pdf'), 'c.pdf');
  });
});
