// Small PDFs for the viewer's program tests and benchmark, made with pdf-lib: pages of several
// sizes, a page turned by /Rotate, a page whose crop box is away from the origin, long documents
// and image-heavy ones.
import { degrees, PDFDocument, rgb, StandardFonts } from 'pdf-lib';
import { deflateSync } from 'node:zlib';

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

/** `count` text pages of A4. */
export async function textPagesPdf(count) {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  for (let index = 0; index < count; index++) await drawTextPage(document, font, [595, 842], `Page ${index + 1}`);
  return document.save();
}

// A PNG of noise, so that it does not compress: its size is what the document weighs.
function noisePng(width, height, seed) {
  const crc = (bytes) => {
    let c = ~0;
    for (const byte of bytes) {
      c ^= byte;
      for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
    }
    return ~c >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const raw = Buffer.alloc((width * 3 + 1) * height);
  let state = seed >>> 0 || 1;
  for (let row = 0; row < height; row++) {
    const start = row * (width * 3 + 1);
    for (let at = start + 1; at < start + 1 + width * 3; at++) {
      state ^= state << 13;
      state ^= state >>> 17;
      state ^= state << 5;
      raw[at] = (state >>> 0) & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** `count` pages, each a full-page photograph-like image; about 2.2 MB a page. */
export async function imagePagesPdf(count) {
  const document = await PDFDocument.create();
  for (let index = 0; index < count; index++) {
    const image = await document.embedPng(noisePng(860, 860, index + 1));
    const page = document.addPage([595, 842]);
    page.drawImage(image, { x: 20, y: 120, width: 555, height: 555 });
  }
  return document.save();
}
