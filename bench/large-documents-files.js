// The documents the large-documents benchmark measures: generated on the spot, or a real-world
// LaTeX manual from Debian's texlive-latex-base-doc, alone and signed by another tool.
import { existsSync, readFileSync } from 'node:fs';
import { preparePdf } from '../page/engine/pdf/pdf-document.js';
import { signPdf } from '../page/engine/sign-pdf.js';
import { otherToolSignedPdf } from '../page/engine/testing/pdf-fixtures.js';
import { imagePagesPdf, textPagesPdf } from '../page/engine/testing/pdf-pages.js';
import { softwareSigner } from '../page/engine/testing/software-signer.js';

// source2e.pdf: the LaTeX kernel's documented source, 1000+ pages in object streams.
export const LATEX_MANUAL = '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';

async function signedOnce(bytes) {
  return (await signPdf(await preparePdf(bytes), softwareSigner())).pdf;
}

function latexManual() {
  if (!existsSync(LATEX_MANUAL)) {
    throw new Error(`${LATEX_MANUAL} is missing: apt-get install texlive-latex-base-doc`);
  }
  return new Uint8Array(readFileSync(LATEX_MANUAL));
}

// make(nssFolder) → the document's bytes.
export const documentClasses = [
  { name: '1 page', make: () => textPagesPdf(1, { objectStreams: false }) },
  { name: '1000 pages', make: () => textPagesPdf(1000, { objectStreams: false }) },
  { name: '50 MB of images', make: () => imagePagesPdf(50) },
  { name: '100 pages, signed', make: async () => signedOnce(await textPagesPdf(100, { objectStreams: false })) },
  { name: 'LaTeX manual', make: latexManual },
  { name: 'LaTeX manual, signed by pdfsig', make: (nssFolder) => otherToolSignedPdf(nssFolder, latexManual()) },
];
