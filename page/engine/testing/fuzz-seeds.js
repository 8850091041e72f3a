// The inputs the engine's fuzz properties start from: the PDF fixtures (classic tables, an
// incremental update, a hybrid file, object streams, signature fields, a signed file revised
// through an object stream and a hybrid section) and the test PKI.

import { readdirSync } from 'node:fs';
import { certificateDer } from '../../../testdata/pki.js';
import { signPdf } from '../sign-pdf.js';
import { appendHybridRevision, appendObjectStreamRevision, BASE, basePdf, pageBody } from './hostile-pdfs.js';
import { softwareSigner } from './software-signer.js';
import {
  emptySignatureFieldsPdf,
  hybridPdf,
  inheritedResourcesPdf,
  objectStreamPdf,
  redefinedAfterEofPdf,
  signedFieldPdf,
  textPdf,
  updatedPdf,
} from './pdf-fixtures.js';

// A signed file with later revisions of both kinds, the shapes the hostile samples doctor.
async function revisedSignedPdf() {
  const { pdf } = await signPdf(basePdf(), softwareSigner(), { signingTime: new Date('2027-03-05T09:30:00Z') });
  const compressed = appendObjectStreamRevision(pdf, [[BASE.firstPage, pageBody(BASE.secondContent)]]);
  return appendHybridRevision(compressed, {
    written: [['tree', 92, '<< /Type /Pages /Kids [5 0 R] /Count 1 >>']],
    table: [[92, 'tree']],
    stream: [[92, 'tree']],
  });
}

export async function pdfSeeds() {
  return Promise.all([
    revisedSignedPdf(),
    textPdf(1),
    updatedPdf(),
    hybridPdf(),
    objectStreamPdf(2),
    signedFieldPdf(),
    emptySignatureFieldsPdf(),
    inheritedResourcesPdf(),
    redefinedAfterEofPdf(),
  ]);
}

export function certificateSeeds() {
  const folder = new URL('../../../testdata/pki/', import.meta.url);
  return readdirSync(folder)
    .filter((name) => name.endsWith('.der'))
    .sort()
    .map((name) => certificateDer(name.slice(0, -'.der'.length)));
}
