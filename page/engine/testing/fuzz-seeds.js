// The inputs the engine's fuzz properties start from: the PDF fixtures (classic tables, an
// incremental update, a hybrid file, object streams, signature fields) and the test PKI.

import { readdirSync } from 'node:fs';
import { certificateDer } from '../../../testdata/pki.js';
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

export async function pdfSeeds() {
  return Promise.all([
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
