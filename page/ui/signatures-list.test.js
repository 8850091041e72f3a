import assert from 'node:assert/strict';
import { afterEach, describe, it } from 'node:test';
import './testing/build-settings.js';
import { reasonCodes } from '../engine/verify/reasons.js';
import { checkSentence, offersLongTerm, signatureEntries, signaturesView } from './signatures-list.js';
import { setLanguage, textTables } from './texts.js';

afterEach(() => setLanguage('es'));

const check = (id, status, code, params = {}) => ({ id, status, code, params });
const SOUND_CHECKS = [
  check('byteRange', 'good', 'byteRangeSound', { end: 900 }),
  check('messageDigest', 'good', 'digestMatches', { algorithm: 'SHA-256' }),
  check('revocation', 'notChecked', 'noRevocationData'),
];
const report = (overrides = {}) => ({
  field: 'Firma1',
  subFilter: 'ETSI.CAdES.detached',
  kind: 'signature',
  signer: { name: 'ANA GARCÍA LÓPEZ', serialNumber: 'IDCES-12345678Z', issuer: 'AC Pruebas' },
  signingTime: new Date('2027-03-05T09:30:00Z'),
  signingTimeSource: 'timestamp',
  widget: { pageIndex: 1, rect: [40, 40, 260, 96] },
  level: 'B-T',
  verdict: 'valid',
  failure: null,
  checks: SOUND_CHECKS,
  ...overrides,
});

describe('the signatures list', () => {
  const rows = [
    {
      name: 'a valid time-stamped signature with a stamp',
      report: report(),
      expected: {
        icon: '✓',
        who: 'ANA GARCÍA LÓPEZ (IDCES-12345678Z)',
        verdict: 'Valid signature',
        when: /^05\/03\/2027, \d\d:30, time-stamped$/,
        place: 'Show on page 2',
        offersLongTerm: true,
      },
    },
    {
      name: 'a warning with the claimed time and no stamp; the serial number already in the name',
      report: report({
        verdict: 'warning',
        signingTimeSource: 'claimed',
        widget: null,
        level: 'B-B',
        signer: { name: 'ANA - IDCES-1', serialNumber: 'IDCES-1', issuer: 'X' },
      }),
      expected: {
        icon: '!',
        who: 'ANA - IDCES-1',
        verdict: 'Intact, with warnings',
        when: /, as the signer claims$/,
        place: null,
        offersLongTerm: true,
      },
    },
    {
      name: 'an invalid signature offers nothing',
      report: report({ verdict: 'invalid' }),
      expected: { icon: '✗', verdict: 'Invalid signature', offersLongTerm: false },
    },
    {
      name: 'one that cannot be verified says so, whatever its verdict short of invalid',
      report: report({ verdict: 'warning', failure: 'cannot be verified: x', signer: null, signingTime: null }),
      expected: { verdict: 'Cannot be verified', who: 'Unknown signer', when: 'no date', offersLongTerm: false },
    },
    {
      name: 'a long-term signature needs no more',
      report: report({ level: 'B-LTA' }),
      expected: { offersLongTerm: false },
    },
    {
      name: 'a legacy signature without revocation data is offered it, one with data is not',
      report: report({ level: 'legacy' }),
      expected: { offersLongTerm: true },
    },
    {
      name: 'a legacy signature whose revocation was checked',
      report: report({ level: 'legacy', checks: [check('revocation', 'good', 'notRevoked', { certificate: 'ANA' })] }),
      expected: { offersLongTerm: false },
    },
    {
      name: 'a document time-stamp is its own entry, never extended alone',
      report: report({ kind: 'documentTimestamp', level: null, signer: { name: 'TSA', serialNumber: null } }),
      expected: { who: 'Document time stamp', verdict: 'Valid time stamp', level: null, offersLongTerm: false },
    },
  ];

  for (const { name, report: given, expected } of rows) {
    it(name, () => {
      setLanguage('en');
      const [entry] = signatureEntries([given]);
      assert.equal(offersLongTerm(given), entry.offersLongTerm);
      for (const [key, value] of Object.entries(expected)) {
        if (value instanceof RegExp) assert.match(entry[key], value, key);
        else assert.deepEqual(entry[key], value, key);
      }
      assert.equal(entry.status, given.verdict);
    });
  }

  it('words every check in the chosen language, status included', () => {
    const [entry] = signatureEntries([report()]);
    assert.deepEqual(entry.checks[1], {
      id: 'messageDigest',
      status: 'good',
      name: 'Integridad',
      statusText: 'correcto',
      sentence: 'El resumen SHA-256 de los bytes firmados es el que se firmó: no han cambiado.',
    });
    setLanguage('en');
    assert.equal(
      checkSentence(
        check('expired', 'warning', 'expired', {
          time: '2027-03-05T09:30:00.000Z',
          notBefore: '2020-01-01T00:00:00.000Z',
          notAfter: '2026-01-01T00:00:00.000Z',
        }),
      ).replace(/\d\d:\d\d/g, 'HH:MM'),
      'The certificate had expired on 05/03/2027, HH:MM: valid from 01/01/2020, HH:MM to 01/01/2026, HH:MM.',
    );
  });

  it('has a sentence in both languages for every reason the verifier gives', () => {
    for (const [language, table] of Object.entries(textTables)) {
      const missing = reasonCodes.filter((code) => typeof table[`reason.${code}`] !== 'function');
      assert.deepEqual(missing, [], language);
    }
  });

  it('shows a waiting line, a failure or the entries', () => {
    setLanguage('en');
    assert.deepEqual(signaturesView(null), { shown: false, status: '', entries: [] });
    assert.deepEqual(signaturesView({ status: 'checking' }), {
      shown: true,
      status: 'Checking the signatures…',
      entries: [],
    });
    assert.equal(
      signaturesView({ status: 'failed', error: 'the worker stopped' }).status,
      'Could not check the signatures: the worker stopped',
    );
    assert.equal(
      signaturesView({ status: 'done', reports: [report(), report({ field: 'Firma2' })] }).entries.length,
      2,
    );
  });
});
