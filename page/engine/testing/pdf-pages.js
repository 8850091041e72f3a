// Documents of many pages for the program's tests and the benchmarks, made with pdf-lib: pages of
// several sizes, a page turned by /Rotate, a page whose crop box is away from the origin, long
// documents of text, and documents as heavy as scanned photographs.
import {
  concatTransformationMatrix,
  degrees,
  drawObject,
  PDFDocument,
  popGraphicsState,
  pushGraphicsState,
  rgb,
  StandardFonts,
} from 'pdf-lib';
import { registerRgbImage } from './pdf-fixtures.js';

async function drawTextPage(document, font, size, label) {
  const page = document.addPage(size);
  const { width, height } = page.getSize();
  page.drawRectangle({
    x: 20,
    y: 20,
    width: width - 40,
    height: height - 40,
    borderColor: rgb(0.2, 0.3, 0.6),
    borderWidth: 2,
  });
  page.drawText(label, { x: 40, y: height - 70, size: 24, font, color: rgb(0.1, 0.1, 0.1) });
  for (let line = 0; line < Math.floor((height - 160) / 16); line++) {
    page.drawText(`${label}, line ${line + 1}: the quick brown fox jumps over the lazy dog`, {
      x: 40,
      y: height - 110 - line * 16,
      size: 10,
      font,
      color: rgb(0.3, 0.3, 0.3),
    });
  }
  return page;
}

/**
 * Four pages: A4, A4 turned by /Rotate 90, A4 whose crop box is [50 100 450 700], and a small
 * landscape page.
 */
export async function mixedPagesPdf() {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  await drawTextPage(document, font, [595, 842], 'Page one');
  const turned = await drawTextPage(document, font, [595, 842], 'Page two, turned');
  turned.setRotation(degrees(90));
  const cropped = await drawTextPage(document, font, [595, 842], 'Page three, cropped');
  cropped.setCropBox(50, 100, 400, 600);
  await drawTextPage(document, font, [420, 297], 'Page four');
  return document.save({ useObjectStreams: false });
}

/**
 * `count` A4 pages full of text, in object streams unless `objectStreams` is false (as many
 * producers still write them).
 */
export async function textPagesPdf(count, { objectStreams = true } = {}) {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  for (let index = 0; index < count; index++) await drawTextPage(document, font, [595, 842], `Page ${index + 1}`);
  return document.save({ useObjectStreams: objectStreams });
}

// Pages of uncompressed RGB noise, which no filter can shrink: about as dense as scanned
// photographs, so that the document weighs about `megabytes`.
export async function imagePagesPdf(megabytes) {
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
