import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { countSignatures, preparePdf } from './pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import { verifyCms } from '../testing/openssl.js';
import {
  appendHybridRevision,
  appendObjectStreamRevision,
  appendTableRevision,
  appendWithoutSection,
  BASE,
  basePdf,
  contentFor,
  pageBody,
  PAGE_TEXTS,
  REPLACEMENT_TEXT,
} from '../testing/hostile-pdfs.js';
import { createNssDatabase } from '../testing/pdf-nss-database.js';
import { pdfsigReport, qpdfCheck, signaturesIn, viewerRendering } from '../testing/pdf-validators.js';
import { softwareSigner } from '../testing/software-signer.js';

// PDFs built to make a signature cover something other than what a viewer shows. Each is opened
// the way the program opens a document (preparePdf) and, when that succeeds, signed the way the
// program signs it (signPdf on the prepared bytes). Every case names the outcome and the rule of
// the cross-reference reader or the writer that decides it. A signed output must pass pdfsig,
// qpdf --check and openssl, and poppler must show of it (text and pages, stamps aside) exactly
// what it shows of the document the user saw: the input when it was signed already, the rewritten
// file the program shows when it was not.

const SIGNED_AT = new Date('2027-03-05T09:30:00Z');
const TWO_VERSIONS = (ref) =>
  `the PDF holds two versions of object ${ref}: viewers show one and the signature would cover the other`;

let folder;
let nss;
let signedBase;
before(async () => {
  folder = await mkdtemp(join(tmpdir(), 'vellumark-hostile-'));
  nss = await createNssDatabase(folder);
  signedBase = (await signPdf(basePdf(), softwareSigner(), { signingTime: SIGNED_AT })).pdf;
});
after(() => rm(folder, { recursive: true, force: true }));

// pdftotext also reads the widgets' appearances: the stamp's own lines are left out before the
// texts are compared. (pdftoppm is asked to leave annotations out.)
const STAMP_LINE = /ANA GARCÍA|LÓPEZ|Firmado digitalmente|Fecha: \d{4}\.\d\d\.\d\d/;
const pagesOf = (text) =>
  text
    .split('\f')
    .map((page) =>
      page
        .split('\n')
        .filter((line) => !STAMP_LINE.test(line))
        .join('\n')
        .trim(),
    )
    .filter((page, index, pages) => page !== '' || index < pages.length - 1);

const replacedFirstContent = () => contentFor(REPLACEMENT_TEXT);
const firstPageWith = (contents) => pageBody(contents);

const cases = [
  {
    name: 'a signed PDF with its first page redefined after the last %%EOF, no new section',
    rule: 'every object the cross-reference data lists must be the one pdf-lib loaded',
    make: () =>
      appendWithoutSection(signedBase, BASE.firstPage, '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >>'),
    refused: TWO_VERSIONS('3 0 R'),
  },
  {
    name: 'a signed PDF whose first page gets new content in an update after the last %%EOF',
    rule: 'the newest section lists the update, so viewers and the writer both take it',
    make: () => appendTableRevision(signedBase, [[BASE.firstContent, replacedFirstContent()]]),
    shows: [REPLACEMENT_TEXT, PAGE_TEXTS[1]],
  },
  {
    name: 'an unsigned PDF with its first page’s content redefined after the last %%EOF, no new section',
    rule: 'an unsigned PDF is rewritten whole when opened: one revision, the one shown and signed',
    make: () =>
      appendWithoutSection(
        basePdf(),
        BASE.firstContent,
        `<< /Length 40 >>\nstream\n${'BT /F1 24 Tf 72 720 Td (X) Tj ET'.padEnd(40)}\nendstream`,
      ),
    shows: ['X', PAGE_TEXTS[1]],
  },
  {
    name: 'an unsigned PDF whose first page gets new content in an update',
    rule: 'an unsigned PDF is rewritten whole when opened: one revision, the one shown and signed',
    make: () => appendTableRevision(basePdf(), [[BASE.firstContent, replacedFirstContent()]]),
    shows: [REPLACEMENT_TEXT, PAGE_TEXTS[1]],
  },
  {
    name: 'a signed PDF whose update replaces the first page through an object stream',
    rule: 'a compressed object is read from the object stream at the index its entry names',
    make: () => appendObjectStreamRevision(signedBase, [[BASE.firstPage, firstPageWith(BASE.secondContent)]]),
    shows: [PAGE_TEXTS[1], PAGE_TEXTS[1]],
  },
  {
    name: 'a signed PDF whose update replaces the catalog through an object stream, pages in reverse order',
    // The new catalog has no /AcroForm: the earlier signature is listed nowhere, yet its value is
    // still in the file, so the file is extended and never rewritten (which would break it).
    rule: 'a signature value in the file makes it signed, listed by the form or not',
    make: () =>
      appendObjectStreamRevision(signedBase, [[BASE.catalog, '<< /Type /Catalog /Pages 90 0 R >>']], {
        extra: [[90, '<< /Type /Pages /Kids [5 0 R 3 0 R] /Count 2 >>']],
      }),
    shows: [PAGE_TEXTS[1], PAGE_TEXTS[0]],
  },
  {
    name: 'a signed PDF whose /Prev chain loops back to its newest section',
    rule: 'a section visited twice ends the reading',
    make: () => appendTableRevision(signedBase, [[BASE.firstContent, replacedFirstContent()]], { prev: (own) => own }),
    refused: /the PDF's cross-reference sections loop back to byte \d+/,
  },
  {
    name: 'a signed PDF whose /Prev points into the middle of an object',
    rule: 'a section must start where /Prev points',
    make: () => {
      const inside = Buffer.from(signedBase).toString('latin1').indexOf('/Type /Pages');
      return appendTableRevision(signedBase, [[BASE.firstContent, replacedFirstContent()]], { prev: inside });
    },
    refused: /^the cross-reference table puts object null at byte \d+, where no object starts|^byte \d+ holds neither/,
  },
  {
    name: 'a signed PDF with a hybrid update whose stream lists another version of a page than its table',
    rule: 'the table’s entries win over its /XRefStm stream’s, and must match what pdf-lib loaded',
    make: () =>
      appendHybridRevision(signedBase, {
        written: [
          ['table', BASE.firstContent, `<< /Length 33 >>\nstream\n${'BT /F1 24 Tf 72 720 Td (T) Tj ET'}\nendstream`],
          ['stream', BASE.firstContent, `<< /Length 33 >>\nstream\n${'BT /F1 24 Tf 72 720 Td (S) Tj ET'}\nendstream`],
        ],
        table: [[BASE.firstContent, 'table']],
        stream: [[BASE.firstContent, 'stream']],
      }),
    refused: TWO_VERSIONS('4 0 R'),
  },
  {
    name: 'a signed PDF with a hybrid update whose trailer and stream name different catalogs',
    rule: 'the newest trailer (the table’s) names the catalog, and it must be the one pdf-lib took',
    make: () =>
      appendHybridRevision(signedBase, {
        written: [
          ['other', 91, '<< /Type /Catalog /Pages 92 0 R >>'],
          ['tree', 92, '<< /Type /Pages /Kids [5 0 R] /Count 1 >>'],
        ],
        table: [
          [91, 'other'],
          [92, 'tree'],
        ],
        stream: [
          [91, 'other'],
          [92, 'tree'],
        ],
        tableRoot: '1 0 R',
        streamRoot: '91 0 R',
      }),
    shows: [PAGE_TEXTS[0], PAGE_TEXTS[1]],
  },
  {
    name: 'a signed PDF with an object stream holding the first page twice, listed at the first',
    rule: 'the entry’s index picks the object; pdf-lib keeps the last, so the two must agree',
    make: () =>
      appendObjectStreamRevision(
        signedBase,
        [
          [BASE.firstPage, firstPageWith(BASE.firstContent)],
          [BASE.firstPage, firstPageWith(BASE.secondContent)],
        ],
        { listedIndex: { [BASE.firstPage]: 0 } },
      ),
    refused: TWO_VERSIONS('3 0 R'),
  },
  {
    name: 'a signed PDF with an object stream holding the first page twice, listed at the last',
    rule: 'the entry’s index picks the object; pdf-lib keeps the last, so the two agree',
    make: () =>
      appendObjectStreamRevision(
        signedBase,
        [
          [BASE.firstPage, firstPageWith(BASE.firstContent)],
          [BASE.firstPage, firstPageWith(BASE.secondContent)],
        ],
        { listedIndex: { [BASE.firstPage]: 1 } },
      ),
    shows: [PAGE_TEXTS[1], PAGE_TEXTS[1]],
  },
  {
    name: 'an unsigned PDF whose signature field sits in the second page’s /Annots but names the first as /P',
    rule: 'the writer adds its own field on the stamp’s page and leaves existing fields alone',
    make: () =>
      basePdf({
        secondPageExtra: ' /Annots [8 0 R]',
        catalogExtra: ' /AcroForm << /Fields [8 0 R] >>',
        objects: [[8, '<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma1) /Rect [50 50 200 100] /P 3 0 R /F 4 >>']],
      }),
    shows: [PAGE_TEXTS[0], PAGE_TEXTS[1]],
    fields: ['Firma1', 'Firma2'],
  },
  {
    name: 'an unsigned PDF with an empty signature field named like the next one we would add',
    rule: 'the new field takes the first name no field has; the empty field stays empty',
    make: () =>
      basePdf({
        firstPageExtra: ' /Annots [8 0 R]',
        catalogExtra: ' /AcroForm << /Fields [8 0 R] >>',
        objects: [[8, '<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma1) /Rect [50 50 200 100] /P 3 0 R /F 4 >>']],
      }),
    shows: [PAGE_TEXTS[0], PAGE_TEXTS[1]],
    fields: ['Firma1', 'Firma2'],
  },
];

describe('hostile PDFs', () => {
  for (const { name, rule, make, refused, shows, fields } of cases) {
    test(`${name}: ${refused ? 'refused' : 'signed'} (${rule})`, async () => {
      const input = await make();
      if (refused) {
        await assert.rejects(preparePdf(input), { message: refused });
        return;
      }
      const signaturesBefore = await countSignatures(input).catch(() => 0);
      const wasSigned = signaturesBefore > 0;
      const prepared = await preparePdf(input);
      const { pdf } = await signPdf(prepared, softwareSigner(), { signingTime: SIGNED_AT });

      // The new signature must be reachable from the document's form, not only from its page.
      assert.equal(await countSignatures(pdf), signaturesBefore + 1);

      await qpdfCheck(pdf);
      const report = await pdfsigReport(pdf, nss);
      // pdfsig refuses a file without signature fields; such a file has no earlier ones.
      const earlierFields = (await pdfsigReport(input, nss).catch(() => [])).map((entry) => entry.field);
      const ours = report.find((entry) => !earlierFields.includes(entry.field));
      assert.ok(ours.valid && ours.total, ours.report);
      if (fields)
        assert.deepEqual(
          report.map((entry) => [entry.field, entry.signed]),
          [
            [fields[0], false],
            [fields[1], true],
          ],
        );
      const signature = signaturesIn(pdf).at(-1);
      await verifyCms({ cms: signature.cms, content: signature.signedContent });

      const seen = await viewerRendering(wasSigned ? input : prepared);
      const signedView = await viewerRendering(pdf);
      assert.deepEqual(pagesOf(signedView.text), pagesOf(seen.text));
      assert.equal(signedView.image, seen.image);
      assert.deepEqual(pagesOf(signedView.text), shows);
    });
  }
});
