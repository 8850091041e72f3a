import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { certificateDer } from '../../../testdata/pki.js';
import { startTsa } from '../../../testdata/tsa-server.js';
import { preparePdf } from '../pdf/pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import { verifyTimestampToken } from '../testing/openssl.js';
import { objectStreamPdf, otherToolSignedPdf, textPdf } from '../testing/pdf-fixtures.js';
import { createNssDatabase } from '../testing/pdf-nss-database.js';
import { pdfsigReport, signaturesIn, signerInfoParts } from '../testing/pdf-validators.js';
import {
  addDocumentTimestamp,
  appendUpdate,
  makeOtherKeys,
  resignWithOpenssl,
  textOf,
  withByte,
  withEntries,
} from '../testing/signature-documents.js';
import { softwareSigner } from '../testing/software-signer.js';
import { verifySignatures } from './verify-signatures.js';

// A table of signed documents, each with what every check must say about each of its signatures,
// and poppler's pdfsig asked about the same files: its "Signature is Valid" must agree with the
// integrity checks, its "Total document signed" with the coverage check.

const SIGNED_AT = new Date('2026-03-05T09:30:00Z');
const SECOND_PAGE = [{ pageIndex: 1, rect: [40, 40, 260, 96] }];
const INTEGRITY = ['byteRange', 'cms', 'messageDigest', 'signatureValue'];

// Every check of a sound, untimestamped signature over the whole file; rows state what differs.
const SOUND = {
  byteRange: 'good',
  cms: 'good',
  messageDigest: 'good',
  signatureValue: 'good',
  coverage: 'good:wholeDocument',
  certificateValidity: 'good',
  keyUsage: 'good',
  chain: 'good:trusted',
  timestamp: 'notChecked:noTimestamp',
  revocation: 'notChecked:noRevocationData',
};
const UNREADABLE = { messageDigest: 'notChecked', signatureValue: 'notChecked' };
const sound = (overrides = {}, rest = {}) => ({
  checks: { ...SOUND, ...overrides },
  verdict: 'valid',
  level: 'B-B',
  ...rest,
});

const sign = async (bytes, options = {}) =>
  (await signPdf(bytes, softwareSigner(), { signingTime: SIGNED_AT, ...options })).pdf;
const signedText = async (pages = 2, options) => sign(await preparePdf(await textPdf(pages)), options);

async function withTextField() {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  const page = document.addPage();
  page.drawText('A form', { x: 50, y: 700, size: 18, font });
  document.getForm().createTextField('Name').addToPage(page, { x: 50, y: 600, width: 200, height: 24, font });
  return document.save({ useObjectStreams: false });
}

// Loads the signed bytes to learn object numbers and dictionary texts for an update written after.
async function objectsOf(bytes) {
  const document = await PDFDocument.load(bytes);
  return { document, next: document.context.largestObjectNumber + 1 };
}

function replaced(text, pattern, replacement) {
  assert.match(text, pattern);
  return text.replace(pattern, replacement);
}

function withSignatureValueChanged(bytes) {
  const [signature] = signaturesIn(bytes);
  const value = Buffer.from(signerInfoParts(signature.cms).signatureValue).toString('hex');
  const at = textOf(bytes).indexOf(value) + 10;
  return withByte(bytes, at, bytes[at] === 0x30 ? 0x31 : 0x30);
}

// The last signature's CMS cut after its first 1000 bytes, the rest of /Contents zeros.
function withContentsTruncated(bytes) {
  const [, gapStart, gapEnd] = signaturesIn(bytes).at(-1).byteRange;
  const copy = Uint8Array.from(bytes);
  copy.fill(0x30, gapStart + 1 + 2000, gapEnd - 1);
  return copy;
}

function withSubFilter(bytes, subFilter) {
  const at = textOf(bytes).lastIndexOf('/ETSI.CAdES.detached');
  const copy = Uint8Array.from(bytes);
  copy.set(Buffer.from(subFilter.padEnd('/ETSI.CAdES.detached'.length, ' '), 'latin1'), at);
  return copy;
}

const table = [
  { name: 'our signature, cross-reference table', make: () => signedText(), expected: [sound()] },
  {
    name: 'our time-stamped signature',
    make: ({ tsa }) => signedText(2, { timestamp: tsa.transport }),
    expected: [sound({ timestamp: 'good:timestampValid' }, { level: 'B-T', signingTimeSource: 'timestamp' })],
  },
  {
    name: 'two of our signatures, the second added only a signature',
    make: async ({ tsa }) => sign(await signedText(2, { timestamp: tsa.transport }), { stamps: SECOND_PAGE }),
    expected: [
      sound({ coverage: 'good:laterSignaturesOnly', timestamp: 'good:timestampValid' }, { level: 'B-T' }),
      sound({}, { signingTimeSource: 'claimed' }),
    ],
  },
  {
    name: 'pdfsig signature, cross-reference streams, then ours time-stamped',
    make: async ({ nss, tsa }) =>
      sign(await otherToolSignedPdf(nss, await objectStreamPdf(2)), { timestamp: tsa.transport }),
    expected: [
      sound({ coverage: 'good:laterSignaturesOnly' }, { level: 'legacy', subFilter: 'adbe.pkcs7.detached' }),
      sound({ timestamp: 'good:timestampValid' }, { level: 'B-T' }),
    ],
  },
  { name: 'pdfsig signature', make: ({ nss }) => otherToolSignedPdf(nss), expected: [sound({}, { level: 'legacy' })] },
  {
    name: 'a byte flipped inside the signed range',
    make: async () => {
      const bytes = await signedText();
      return withByte(bytes, textOf(bytes).indexOf('595.28') + 5, 0x37);
    },
    expected: [sound({ messageDigest: 'bad:digestMismatch' }, { verdict: 'invalid' })],
  },
  {
    name: 'a changed signature value',
    make: async () => withSignatureValueChanged(await signedText()),
    expected: [sound({ signatureValue: 'bad:signatureDoesNotVerify' }, { verdict: 'invalid' })],
  },
  {
    name: "an update after signing that replaces a page's content",
    make: async () => {
      const bytes = await signedText();
      const { document, next } = await objectsOf(bytes);
      const page = document.getPage(0);
      const text = replaced(page.node.toString(), /\/Contents \[[^\]]*\]/, `/Contents ${next} 0 R`);
      return appendUpdate(bytes, [
        { number: next, dictionary: '', data: Buffer.from('1 0 0 rg 100 100 200 200 re f') },
        { number: page.ref.objectNumber, text },
      ]);
    },
    expected: [sound({ coverage: 'bad:laterOtherChanges' }, { verdict: 'invalid' })],
  },
  {
    name: 'an update after signing that adds an annotation',
    make: async () => {
      const bytes = await signedText();
      const { document, next } = await objectsOf(bytes);
      const page = document.getPage(0);
      return appendUpdate(bytes, [
        { number: next, text: '<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] >>' },
        {
          number: page.ref.objectNumber,
          text: replaced(page.node.toString(), /\/Annots \[ \]/, `/Annots [ ${next} 0 R ]`),
        },
      ]);
    },
    expected: [sound({ coverage: 'warning:laterAnnotations' }, { verdict: 'warning' })],
  },
  {
    name: 'an update after signing that fills in a form field',
    make: async () => {
      const bytes = await sign(await preparePdf(await withTextField()));
      const { document } = await objectsOf(bytes);
      const field = document.getForm().getTextField('Name');
      return appendUpdate(bytes, [
        { number: field.ref.objectNumber, text: withEntries(field.acroField.dict.toString(), '/V (Filled in)') },
      ]);
    },
    expected: [sound({ coverage: 'warning:laterFormFilling' }, { verdict: 'warning' })],
  },
  {
    name: 'a signer certificate expired at the signing time',
    make: async ({ keys, folder }) => resignWithOpenssl(await signedText(), keys.expired, { folder }),
    expected: [sound({ certificateValidity: 'warning:expired' }, { verdict: 'warning' })],
  },
  {
    name: 'a chain to a root nobody trusts',
    make: async ({ keys, folder }) => resignWithOpenssl(await signedText(), keys.stranger, { folder }),
    expected: [sound({ chain: 'warning:untrustedRoot' }, { verdict: 'warning' })],
  },
  ...[
    ['an ECDSA P-256 signer', 'p256', 'sha256'],
    ['an ECDSA P-384 signer', 'p384', 'sha384'],
    ['an RSA-PSS signer', 'pss', 'sha256'],
  ].map(([name, key, digest]) => ({
    name,
    make: async ({ keys, folder }) => resignWithOpenssl(await signedText(), keys[key], { folder, digest }),
    expected: [sound()],
  })),
  {
    name: 'a truncated /Contents in the second of two signatures, the first still checked',
    make: async () => withContentsTruncated(await sign(await signedText(), { stamps: SECOND_PAGE })),
    expected: [
      sound({ coverage: 'good:laterSignaturesOnly' }),
      {
        checks: { byteRange: 'good', cms: 'bad:cmsMalformed', ...UNREADABLE, coverage: 'good:wholeDocument' },
        verdict: 'invalid',
        failure: /^cannot be verified: the signature's CMS cannot be read: /,
      },
    ],
  },
  {
    name: 'a sub-filter that is not supported',
    make: async () => withSubFilter(await signedText(), '/adbe.pkcs7.sha1'),
    expected: [
      {
        checks: {
          byteRange: 'good',
          cms: 'notChecked:subFilterNotSupported',
          ...UNREADABLE,
          coverage: 'good:wholeDocument',
        },
        verdict: 'warning',
        failure: 'cannot be verified: the sub-filter adbe.pkcs7.sha1 is not supported',
      },
    ],
  },
  {
    name: 'a document time-stamp after a time-stamped signature',
    make: async ({ tsa }) => addDocumentTimestamp(await signedText(2, { timestamp: tsa.transport }), tsa.transport),
    expected: [
      sound({ coverage: 'good:laterSignaturesOnly', timestamp: 'good:timestampValid' }, { level: 'B-T' }),
      {
        checks: { ...SOUND, keyUsage: 'good:timeStampingPurpose', timestamp: undefined },
        verdict: 'valid',
        kind: 'documentTimestamp',
        level: null,
        signingTimeSource: 'timestamp',
      },
    ],
  },
];

const outcome = ({ status, code }, expected) => (expected.includes(':') ? `${status}:${code}` : status);

describe('verifying the signatures of a table of documents', () => {
  let context;
  const documents = new Map();
  before(async () => {
    const folder = await mkdtemp(join(tmpdir(), 'vellumark-verify-'));
    context = {
      folder,
      nss: await createNssDatabase(folder),
      keys: await makeOtherKeys(folder),
      tsa: await startTsa(),
    };
  });
  after(async () => {
    await context.tsa.close();
    await rm(context.folder, { recursive: true, force: true });
  });

  for (const { name, make, expected } of table) {
    test(name, async () => {
      const bytes = await make(context);
      documents.set(name, bytes);
      const reports = await verifySignatures(bytes, { anchors: [certificateDer('root')] });
      assert.equal(reports.length, expected.length, 'one report per signature field');
      reports.forEach((report, index) => {
        const wanted = expected[index];
        const checks = Object.fromEntries(Object.entries(wanted.checks).filter(([, value]) => value !== undefined));
        const got = Object.fromEntries(
          report.checks.filter(({ id }) => id in checks).map((item) => [item.id, outcome(item, checks[item.id])]),
        );
        assert.deepEqual(got, checks, `signature ${index + 1}: ${JSON.stringify(report.checks, null, 1)}`);
        assert.deepEqual(
          report.checks.map(({ id }) => id),
          Object.keys(checks),
          `signature ${index + 1} lists its checks`,
        );
        assert.equal(report.verdict, wanted.verdict, `signature ${index + 1} verdict`);
        if ('level' in wanted) assert.equal(report.level, wanted.level, `signature ${index + 1} level`);
        for (const key of ['kind', 'subFilter', 'signingTimeSource']) {
          if (key in wanted) assert.equal(report[key], wanted[key], `signature ${index + 1} ${key}`);
        }
        if (wanted.failure instanceof RegExp) assert.match(report.failure, wanted.failure);
        else assert.equal(report.failure, wanted.failure ?? null);
      });
    });
  }

  test('pdfsig agrees on integrity and coverage for every document of the table', async () => {
    for (const { name } of table) {
      const bytes = documents.get(name);
      if (!bytes) continue;
      const reports = await verifySignatures(bytes, { anchors: [certificateDer('root')] });
      const theirs = await pdfsigReport(bytes, context.nss);
      const signatures = signaturesIn(bytes);
      for (const [index, report] of reports.entries()) {
        const their = theirs.find(({ field }) => field === report.field);
        assert.ok(their, `${name}: pdfsig lists ${report.field}`);
        const intact = report.checks
          .filter(({ id }) => INTEGRITY.includes(id))
          .every(({ status }) => status === 'good');
        const whole = report.checks.find(({ id }) => id === 'coverage')?.code === 'wholeDocument';
        if (report.kind === 'documentTimestamp') {
          // pdfsig leaves document time-stamps unverified; openssl checks the token over the ranges.
          const { cms: token, signedContent: data } = signatures[index];
          const verified = await verifyTimestampToken({ token, data }).then(
            () => true,
            () => false,
          );
          assert.equal(intact, verified, `${name}, ${report.field}: integrity against openssl ts -verify`);
        } else {
          assert.equal(intact, their.valid, `${name}, ${report.field}: integrity\n${their.report}`);
        }
        assert.equal(whole, their.total, `${name}, ${report.field}: coverage\n${their.report}`);
      }
    }
  });
});
