// The documents the large-documents benchmark measures: generated on the spot, or a real-world
// LaTeX manual from Debian's texlive-latex-base-doc, alone and signed by another tool.
import { existsSync, readFileSync } from 'node:fs';
import {
  concatTransformationMatrix,
  drawObject,
  PDFDocument,
  popGraphicsState,
  pushGraphicsState,
  StandardFonts,
} from 'pdf-lib';
import { preparePdf } from '../page/engine/pdf/pdf-document.js';
import { signPdf } from '../page/engine/sign-pdf.js';
import { otherToolSignedPdf, registerRgbImage } from '../page/engine/testing/pdf-fixtures.js';
import { softwareSigner } from '../page/engine/testing/software-signer.js';

// source2e.pdf: the LaTeX kernel's documented source, 1000+ pages in object streams.
export const LATEX_MANUAL = '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';

async function textPages(count) {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  for (let page = 1; page <= count; page += 1) {
    const drawn = document.addPage();
    for (let line = 0; line < 30; line += 1) {
      drawn.drawText(`Page ${page}, line ${line + 1}: the quick brown fox jumps over the lazy dog`, {
        x: 50,
        y: 780 - 24 * line,
        size: 11,
        font,
      });
    }
  }
  return document.save({ useObjectStreams: false });
}

// Pages of uncompressed RGB noise, which no filter can shrink: about as dense
// as scanned photographs.
async function imagePages(megabytes) {
  const document = await PDFDocument.create();
  const [width, height] = [1024, 816];
  const pages = Math.round((megabytes * 1024 * 1024) / (width * height * 3));
  let seed = 20270305;
  for (let page = 0; page < pages; page += 1) {
    const pixels = new Uint8Array(width * height * 3);
    for (let index = 0; index < pixels.length; index += 1) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      pixels[index] = seed >>> 24;
    }
    const image = registerRgbImage(document, width, height, pixels);
    const drawn = document.addPage();
    const name = drawn.node.newXObject('Image', image);
    drawn.pushOperators(
      pushGraphicsState(),
      concatTransformationMatrix(500, 0, 0, 398, 48, 300),
      drawObject(name),
      popGraphicsState(),
    );
  }
  return document.save({ useObjectStreams: false });
}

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
  { name: '1 page', make: () => textPages(1) },
  { name: '1000 pages', make: () => textPages(1000) },
  { name: '50 MB of images', make: () => imagePages(50) },
  { name: '100 pages, signed', make: async () => signedOnce(await textPages(100)) },
  { name: 'LaTeX manual', make: latexManual },
  { name: 'LaTeX manual, signed by pdfsig', make: (nssFolder) => otherToolSignedPdf(nssFolder, latexManual()) },
];
