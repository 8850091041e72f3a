import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFString } from 'pdf-lib';
import { readCertificate } from './cms/certificate.js';
import { countSignatures, preparePdf } from './pdf/pdf-document.js';
import { signPdf } from './sign-pdf.js';
import { TimestampError } from './cms/timestamp.js';
import { verifyCms } from './testing/openssl.js';
import {
  croppedRotatedPdf,
  emptySignatureFieldsPdf,
  encryptedPdf,
  hybridPdf,
  inheritedResourcesPdf,
  objectStreamPdf,
  otherToolSignedPdf,
  redefinedAfterEofPdf,
  textPdf,
} from './testing/pdf-fixtures.js';
import { createNssDatabase } from './testing/pdf-nss-database.js';
import { signaturesIn } from './testing/pdf-validators.js';
import { assertValidSignedPdf as assertValidSignedOutput } from './testing/signed-pdf-checks.js';
import { softwareSigner } from './testing/software-signer.js';
import { startTsa } from '../../testdata/tsa-server.js';

// Every signed output goes through pdfsig, qpdf --check, mutool and openssl: the
// engine's own reading of its files proves nothing.

const text = (bytes) => Buffer.from(bytes).toString('latin1');
const SIGNED_AT = new Date('2027-03-05T09:30:00Z');

let folder;
let nss;
let tsa;
before(async () => {
  folder = await mkdtemp(join(tmpdir(), 'vellumark-sign-'));
  nss = await createNssDatabase(folder);
  tsa = await startTsa();
});
after(async () => {
  await tsa.close();
  await rm(folder, { recursive: true, force: true });
});

const sign = (bytes, options = {}) => signPdf(bytes, softwareSigner(), { timestamp: tsa.transport, ...options });

// Judged against this file's pdfsig database.
const assertValidSignedPdf = (pdf, options) => assertValidSignedOutput(pdf, { nssFolder: nss, ...options });

const revisions = (pdf) => text(pdf).split('%%EOF').length - 1;

async function widgetsOf(pdf) {
  const document = await PDFDocument.load(pdf);
  return document.getPages().map((page) => {
    const annots = page.node.lookupMaybe(PDFName.Annots, PDFArray);
    return (annots?.asArray() ?? []).map((ref) => document.context.lookup(ref, PDFDict));
  });
}

describe('signing an unsigned PDF', () => {
  test('without stamps: one signature on the last page, 36 points inside its crop box', async () => {
    const prepared = await preparePdf(await croppedRotatedPdf());
    const { pdf, signer, issuer } = await sign(prepared);
    assert.equal(signer, 'ANA GARCÍA LÓPEZ');
    assert.equal(issuer, 'Vellumark Test Issuing CA');
    const [report] = await assertValidSignedPdf(pdf, { signatures: 1 });
    assert.equal(report.field, 'Firma1');
    assert.match(report.report, /Signature Type: ETSI\.CAdES\.detached/);
    assert.equal(revisions(pdf), 1);
    assert.match(text(pdf), /\nxref\n0 \d+\n0000000000 65535 f/);
    const [first, last] = await widgetsOf(pdf);
    assert.equal(first.length, 0);
    assert.equal(String(last[0].get(PDFName.of('Rect'))), '[ 144 86 364 142 ]');
  });

  test('with stamps on pages 1, 2 and 3: one signature, its widget on page 1, the others drawn', async () => {
    const stamps = [
      { pageIndex: 0, rect: [40, 40, 260, 96] },
      { pageIndex: 1, rect: [300, 500, 356, 720], vertical: true },
      { pageIndex: 2, rect: [100.5, 100.25, 320.5, 156.25] },
    ];
    const { pdf } = await sign(await preparePdf(await textPdf(3)), { stamps });
    await assertValidSignedPdf(pdf, { signatures: 1 });
    const widgets = await widgetsOf(pdf);
    assert.deepEqual(
      widgets.map((page) => page.length),
      [1, 0, 0],
    );
    const document = await PDFDocument.load(pdf);
    for (const pageIndex of [1, 2]) {
      const xObjects = document.getPage(pageIndex).node.Resources().lookup(PDFName.XObject, PDFDict);
      assert.ok(xObjects.keys().some((key) => /^\/FirmaSello-\d+$/.test(String(key))));
    }
  });

  for (const [what, make] of [
    ['with cross-reference streams and object streams', () => objectStreamPdf(2)],
    ['with hybrid references', async () => hybridPdf()],
  ]) {
    test(what, async () => {
      const { pdf } = await sign(await preparePdf(await make()));
      await assertValidSignedPdf(pdf, { signatures: 1 });
    });
  }

  test('whose pages inherit their resources: the page tree keeps its own', async () => {
    const stamps = [
      { pageIndex: 0, rect: [40, 40, 260, 96] },
      { pageIndex: 1, rect: [40, 40, 260, 96] },
    ];
    const { pdf } = await sign(await preparePdf(await inheritedResourcesPdf()), { stamps });
    await assertValidSignedPdf(pdf, { signatures: 1 });
    const document = await PDFDocument.load(pdf);
    const tree = document.getPage(1).node.Parent();
    assert.ok(!String(tree.get(PDFName.Resources)).includes('FirmaSello'));
    assert.ok(String(document.getPage(1).node.get(PDFName.Resources)).includes('FirmaSello'));
  });

  test('with empty signature fields only: saved whole, the empty fields kept, the next free name taken', async () => {
    const prepared = await preparePdf(await emptySignatureFieldsPdf());
    const { pdf } = await sign(prepared);
    const [report] = await assertValidSignedPdf(pdf, { signatures: 1 });
    assert.equal(report.field, 'Firma2');
    assert.equal(revisions(pdf), 1);
    const names = (await PDFDocument.load(pdf))
      .getForm()
      .getFields()
      .map((field) => field.getName());
    assert.deepEqual(names.sort(), ['Firma1', 'Firma2', 'Firma3']);
  });

  test('twice with the same time gives the same bytes apart from the CMS', async () => {
    const prepared = await preparePdf(await textPdf(2));
    const stamps = [
      { pageIndex: 0, rect: [40, 40, 260, 96] },
      { pageIndex: 1, rect: [40, 40, 260, 96] },
    ];
    const outputs = [];
    for (let run = 0; run < 2; run += 1) {
      const { pdf } = await signPdf(prepared, softwareSigner(), { signingTime: SIGNED_AT, stamps });
      const [{ byteRange }] = signaturesIn(pdf);
      outputs.push(text(pdf).slice(0, byteRange[1]) + text(pdf).slice(byteRange[2]));
    }
    assert.equal(outputs[0], outputs[1]);
    assert.match(outputs[0], /\/M \(D:20270305093000Z\)/);
  });
});

describe('signing a signed PDF', () => {
  let signedOnce;
  before(async () => {
    signedOnce = (await sign(await preparePdf(await textPdf(3)))).pdf;
  });

  test('with one stamp: an update with a classic table, the earlier signature still valid', async () => {
    const input = await preparePdf(signedOnce);
    const { pdf } = await sign(input, { stamps: [{ pageIndex: 0, rect: [40, 40, 260, 96] }] });
    const report = await assertValidSignedPdf(pdf, { signatures: 2, input });
    assert.deepEqual(
      report.map((entry) => entry.field),
      ['Firma1', 'Firma2'],
    );
    assert.match(text(pdf.subarray(input.length)), /\nxref\n(\d+ \d+\n(\d{10} \d{5} n\r\n)+)+trailer\n/);
    assert.equal(await countSignatures(pdf), 2);
  });

  test('with three stamps: three updates, three consecutive fields, each with one widget', async () => {
    const input = signedOnce;
    const stamps = [0, 1, 2].map((pageIndex) => ({ pageIndex, rect: [300, 40, 520, 96] }));
    const { pdf } = await sign(input, { stamps });
    const report = await assertValidSignedPdf(pdf, { signatures: 4, ours: 4, input });
    assert.deepEqual(
      report.map((entry) => entry.field),
      ['Firma1', 'Firma2', 'Firma3', 'Firma4'],
    );
    assert.equal(revisions(pdf), revisions(input) + 3);
    const widgets = await widgetsOf(pdf);
    assert.deepEqual(
      widgets.map((page) => page.map((widget) => widget.lookup(PDFName.of('T')).decodeText())),
      [['Firma2'], ['Firma3'], ['Firma1', 'Firma4']],
    );
  });

  test('whose newest section is a cross-reference stream, signed by another tool', async () => {
    const input = await otherToolSignedPdf(nss, await objectStreamPdf(2));
    assert.equal(await countSignatures(input), 1);
    const { pdf } = await sign(await preparePdf(input), { stamps: [{ pageIndex: 1, rect: [40, 40, 260, 96] }] });
    await assertValidSignedPdf(pdf, { signatures: 2, input });
    const update = text(pdf.subarray(input.length));
    assert.match(
      update,
      /<< \/Type \/XRef \/Size \d+ \/Index \[[\d ]+\] \/W \[1 4 2\] .*\/Prev \d+ \/Length \d+ >>\nstream\n/,
    );
  });

  test('with hybrid references, signed by another tool', async () => {
    const input = await otherToolSignedPdf(nss, hybridPdf());
    const { pdf } = await sign(await preparePdf(input));
    await assertValidSignedPdf(pdf, { signatures: 2, input });
  });

  test('signed by another tool with a classic table', async () => {
    const input = await otherToolSignedPdf(nss, await textPdf(2));
    const { pdf } = await sign(await preparePdf(input), { stamps: [{ pageIndex: 0, rect: [40, 40, 260, 96] }] });
    const report = await assertValidSignedPdf(pdf, { signatures: 2, input });
    assert.match(report[0].report, /adbe\.pkcs7\.detached/);
    assert.equal(report[1].field, 'Firma1');
  });
});

describe('signing refuses', () => {
  const signer = softwareSigner();
  let unsigned;
  let certificate;
  before(async () => {
    unsigned = await preparePdf(await textPdf(2));
    certificate = readCertificate(signer.certificates[0]);
  });

  test('a signer without certificates', async () => {
    await assert.rejects(signPdf(unsigned, { certificates: [], sign: signer.sign }), {
      message: 'the signer has no certificates',
    });
  });

  test('a certificate that cannot be read, with the reader’s message', async () => {
    await assert.rejects(signPdf(unsigned, { certificates: [Uint8Array.of(1, 2, 3)], sign: signer.sign }), {
      message: /^cannot read the certificate: /,
    });
  });

  test('a signing time outside the certificate’s validity, but not its last millisecond', async () => {
    const { notBefore, notAfter } = certificate;
    const range = `valid from ${notBefore.toISOString()} to ${notAfter.toISOString()}`;
    for (const signingTime of [new Date(notAfter.getTime() + 1), new Date(notBefore.getTime() - 1)]) {
      await assert.rejects(signPdf(unsigned, signer, { signingTime }), {
        message: `certificate "ANA GARCÍA LÓPEZ" is not valid at ${signingTime.toISOString()}: ${range}`,
      });
    }
    const { pdf } = await signPdf(unsigned, signer, { signingTime: notAfter });
    assert.equal(await countSignatures(pdf), 1);
  });

  const stampFailures = [
    [[], 'stamps must be a non-empty array'],
    [
      [
        { pageIndex: 0, rect: [10, 10, 230, 66] },
        { pageIndex: 0, rect: [10, 100, 230, 156] },
      ],
      'page index 0 has more than one stamp',
    ],
    [
      [{ pageIndex: 0, rect: [10, 10, 10, 50] }],
      'stamp rectangle [10,10,10,50] is not [left, bottom, right, top] with a positive size',
    ],
    [[{ pageIndex: 2, rect: [10, 10, 230, 66] }], 'stamp page index 2 is outside this 2-page PDF'],
  ];
  for (const [stamps, message] of stampFailures) {
    test(`stamps ${JSON.stringify(stamps)}, before anything is signed`, async () => {
      const signed = (await signPdf(unsigned, signer)).pdf;
      for (const input of [unsigned, signed]) {
        const calls = signer.received.length;
        await assert.rejects(signPdf(input, signer, { stamps }), { message });
        assert.equal(signer.received.length, calls);
      }
    });
  }

  test('a stamp too small for the holder’s name, with the layout’s message', async () => {
    await assert.rejects(signPdf(unsigned, signer, { stamps: [{ pageIndex: 0, rect: [0, 0, 40, 12] }] }), {
      message: /^a \d+\.\d x \d+\.\d pt column is too small for the signature text$/,
    });
  });

  test('a signed PDF without pages', async () => {
    const document = await PDFDocument.create();
    const { context } = document;
    const field = context.register(
      context.obj({ FT: 'Sig', T: PDFString.of('Firma1'), V: context.obj({ Type: 'Sig' }) }),
    );
    document.catalog.set(PDFName.of('AcroForm'), context.obj({ Fields: [field] }));
    const input = await document.save({ addDefaultPage: false, useObjectStreams: false });
    await assert.rejects(signPdf(input, signer), { message: 'the PDF has no pages' });
  });

  // A page whose uncompressed content shows the same text as one of the
  // placeholders.
  async function placeholderInContent({ signed, shown = `<${'0'.repeat(32768)}>` }) {
    const document = await PDFDocument.create();
    const { context } = document;
    const page = document.addPage();
    page.node.set(PDFName.Contents, context.register(context.stream(`BT ${shown} Tj ET`)));
    if (signed) {
      const field = context.register(
        context.obj({ FT: 'Sig', T: PDFString.of('Firma1'), V: context.obj({ Type: 'Sig' }) }),
      );
      document.catalog.set(PDFName.of('AcroForm'), context.obj({ Fields: [field] }));
    }
    return document.save({ useObjectStreams: false });
  }

  for (const [label, shown] of [
    ['the /Contents placeholder', undefined],
    ['the /ByteRange placeholder', '[ 0 /********** /********** /********** ]'],
  ]) {
    test(`an unsigned PDF that already holds the text of ${label}`, async () => {
      const input = await preparePdf(await placeholderInContent({ signed: false, shown }));
      await assert.rejects(signPdf(input, signer), { message: `expected exactly one ${label} in the prepared PDF` });
    });
  }

  test('nothing for the placeholder text in the earlier bytes of a signed PDF', async () => {
    const input = await placeholderInContent({ signed: true });
    const { pdf } = await signPdf(input, signer);
    const newest = signaturesIn(pdf).at(-1);
    assert.ok(newest.byteRange[1] > input.length);
    await verifyCms({ cms: newest.cms, content: newest.signedContent });
  });

  test('a CMS larger than the reservation', async () => {
    const chain = signer.certificates;
    const large = softwareSigner({ certificates: [...chain, ...Array(24).fill(chain[2])], key: 'signer' });
    await assert.rejects(signPdf(unsigned, large), {
      message: /^the CMS signature takes \d{5} bytes but only 16384 are reserved$/,
    });
  });

  test('a failing time-stamp with the time-stamp client’s error, leaving the input as it was', async () => {
    const faulty = await startTsa({ shape: 'missingNonce' });
    const input = unsigned.slice();
    try {
      await assert.rejects(signPdf(input, signer, { timestamp: faulty.transport }), (error) => {
        assert.ok(error instanceof TimestampError);
        assert.match(error.message, /^the time-stamp token's nonce is missing, not the request's [0-9a-f]{16}$/);
        return true;
      });
    } finally {
      await faulty.close();
    }
    assert.deepEqual(input, unsigned);
  });

  test('an object redefined after %%EOF without a new section', async () => {
    await assert.rejects(signPdf(await redefinedAfterEofPdf(), signer), {
      message:
        /^the PDF holds two versions of object \d+ 0 R: viewers show one and the signature would cover the other$/,
    });
  });

  test('an encrypted PDF, with pdf-lib’s message', async () => {
    await assert.rejects(signPdf(await encryptedPdf(), signer), /is encrypted/);
  });
});
