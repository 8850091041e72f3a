// Small PDFs for the engine's tests, generated on the spot: with pdf-lib,
// byte by byte with the raw writer, or by Debian's tools (qpdf to make
// cross-reference streams and to encrypt, pdfsig to sign with another tool).
//
//   node page/engine/testing/pdf-fixtures.js FOLDER   writes them all into FOLDER

import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { degrees, PDFDocument, PDFHexString, PDFName, PDFString, StandardFonts } from 'pdf-lib';
import { concatBytes } from '../bytes.js';
import { createNssDatabase, pdfsigSigningArguments } from './pdf-nss-database.js';
import { deflate, objectStreamData, RawPdfWriter, xrefRows } from './pdf-raw-writer.js';
import { encryptedCopy, objectStreamCopy, run, withTemporaryFolder } from './pdf-tools.js';

const SAVE = { useObjectStreams: false };

async function withText(document, pageCount, size = [595.28, 841.89]) {
  const font = await document.embedFont(StandardFonts.Helvetica);
  for (let page = 0; page < pageCount; page += 1) {
    document.addPage(size).drawText(`Page ${page + 1} of a test document`, { x: 50, y: 700, size: 18, font });
  }
  return document;
}

// Registers an uncompressed 8-bit RGB image of `width` × `height` pixels as an image XObject.
export function registerRgbImage(document, width, height, pixels) {
  return document.context.register(
    document.context.stream(pixels, {
      Type: 'XObject',
      Subtype: 'Image',
      Width: width,
      Height: height,
      ColorSpace: 'DeviceRGB',
      BitsPerComponent: 8,
    }),
  );
}

export async function textPdf(pageCount = 3) {
  return (await withText(await PDFDocument.create(), pageCount)).save(SAVE);
}

// Pages whose crop box is not at the origin, one of them turned by 90 degrees.
export async function croppedRotatedPdf() {
  const document = await withText(await PDFDocument.create(), 2);
  document.getPages().forEach((page) => page.setCropBox(100, 50, 300, 400));
  document.getPage(1).setRotation(degrees(90));
  return document.save(SAVE);
}

// Two pages that take their /Resources from the page tree.
export async function inheritedResourcesPdf() {
  const document = await withText(await PDFDocument.create(), 2);
  const [first, second] = document.getPages();
  const tree = first.node.Parent();
  tree.set(PDFName.Resources, first.node.get(PDFName.Resources));
  first.node.delete(PDFName.Resources);
  second.node.delete(PDFName.Resources);
  return document.save(SAVE);
}

// A form whose only fields are signature fields nobody has signed yet.
export async function emptySignatureFieldsPdf() {
  const document = await withText(await PDFDocument.create(), 1);
  const { context } = document;
  const page = document.getPage(0);
  const fields = ['Firma1', 'Firma3'].map((name, index) => {
    const field = context.register(
      context.obj({
        Type: 'Annot',
        Subtype: 'Widget',
        FT: 'Sig',
        T: PDFString.of(name),
        Rect: [50 + 200 * index, 50, 200 + 200 * index, 100],
        P: page.ref,
        F: 4,
      }),
    );
    page.node.addAnnot(field);
    return field;
  });
  document.catalog.set(PDFName.of('AcroForm'), context.register(context.obj({ Fields: fields })));
  return document.save(SAVE);
}

// A PDF that counts as signed (a signature field with /V) without carrying a
// real signature: for checking the structure of what an update appends. Its
// second page keeps its /Annots in an indirect array.
export async function signedFieldPdf() {
  const document = await withText(await PDFDocument.create(), 2);
  const { context } = document;
  const [first, second] = document.getPages();
  const signature = context.register(
    context.obj({ Type: 'Sig', Filter: 'Adobe.PPKLite', ByteRange: [0, 0, 0, 0], Contents: PDFHexString.of('00') }),
  );
  const field = context.register(
    context.obj({
      Type: 'Annot',
      Subtype: 'Widget',
      FT: 'Sig',
      T: PDFString.of('Firma1'),
      Rect: [0, 0, 0, 0],
      P: first.ref,
      V: signature,
    }),
  );
  first.node.set(PDFName.Annots, context.obj([field]));
  second.node.set(PDFName.Annots, context.register(context.obj([])));
  document.catalog.set(PDFName.of('AcroForm'), context.register(context.obj({ Fields: [field], SigFlags: 3 })));
  return document.save(SAVE);
}

// A PDF that went through an incremental update: page 1 got a new media box.
export async function updatedPdf() {
  const bytes = await textPdf(2);
  const document = await PDFDocument.load(bytes);
  const page = document.getPage(0);
  const { objectNumber, generationNumber } = page.ref;
  const body = page.node.toString().replace(/\/MediaBox \[[^\]]*\]/, '/MediaBox [ 0 0 500 700 ]');
  const previous = Number(
    Buffer.from(bytes.subarray(-40))
      .toString('latin1')
      .match(/startxref\s+(\d+)/)[1],
  );
  // The update's own offsets count from the end of the original file.
  const update = new RawPdfWriter('\n');
  const objectOffset = bytes.length + update.object(objectNumber, body, generationNumber);
  const xref = bytes.length + update.offset;
  const size = document.context.largestObjectNumber + 1;
  const root = document.context.trailerInfo.Root;
  update.table(
    [[objectNumber, [[objectOffset, generationNumber, 'n']]]],
    `<< /Size ${size} /Root ${root} /Prev ${previous} >>`,
  );
  update.startxref(xref);
  return concatBytes(bytes, update.bytes());
}

// An unsigned page object redefined after the last %%EOF, no new section.
export async function redefinedAfterEofPdf() {
  const bytes = await textPdf(1);
  const document = await PDFDocument.load(bytes);
  const page = document.getPage(0);
  const body = page.node.toString().replace(/\/MediaBox \[[^\]]*\]/, '/MediaBox [ 0 0 100 100 ]');
  const appended = new RawPdfWriter('');
  appended.text(`${page.ref.objectNumber} 0 obj\n${body}\nendobj\n`);
  return concatBytes(bytes, appended.bytes());
}

// A hybrid-reference file: a classic table whose trailer names, with
// /XRefStm, a cross-reference stream for the objects kept in an object stream.
export function hybridPdf() {
  const writer = new RawPdfWriter();
  const compressed = objectStreamData(2, [
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 6 0 R >> >> /Contents 5 0 R >>',
  ]);
  writer.object(1, '<< /Type /Catalog /Pages 2 0 R >>');
  writer.stream(4, `/Type /ObjStm ${compressed.entries} /Filter /FlateDecode`, deflate(compressed.data));
  writer.stream(5, '', new TextEncoder().encode('BT /F1 24 Tf 72 720 Td (Hybrid reference file) Tj ET'));
  writer.object(6, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const streamOffset = writer.offset;
  writer.stream(
    7,
    '/Type /XRef /Size 8 /Index [2 2 7 1] /W [1 2 1]',
    xrefRows(
      [
        [2, 4, 0],
        [2, 4, 1],
        [1, streamOffset, 0],
      ],
      [1, 2, 1],
    ),
  );
  // The compressed objects 2 and 3 are left out of the table, so that readers
  // find them through the stream.
  const listed = (number) => [writer.offsets.get(number), 0, 'n'];
  const subsections = [
    [0, [[0, 65535, 'f'], listed(1)]],
    [4, [listed(4), listed(5), listed(6)]],
  ];
  const xref = writer.table(subsections, `<< /Size 8 /Root 1 0 R /XRefStm ${streamOffset} >>`);
  writer.startxref(xref);
  return writer.bytes();
}

export async function objectStreamPdf(pageCount = 3) {
  return objectStreamCopy(await textPdf(pageCount));
}

export async function encryptedPdf() {
  return encryptedCopy(await textPdf(1));
}

// Signed by poppler's pdfsig with the test signer's key in an NSS database;
// poppler appends its signature as an incremental update.
export async function otherToolSignedPdf(nssDirectory, unsigned) {
  const bytes = unsigned ?? (await textPdf(3));
  return withTemporaryFolder(async (folder) => {
    const input = join(folder, 'in.pdf');
    const output = join(folder, 'out.pdf');
    await writeFile(input, bytes);
    await run('pdfsig', pdfsigSigningArguments(nssDirectory, input, output));
    return new Uint8Array(await readFile(output));
  });
}

async function writeAll(folder) {
  await mkdir(folder, { recursive: true });
  const fixtures = {
    'text.pdf': textPdf(),
    'cropped-rotated.pdf': croppedRotatedPdf(),
    'inherited-resources.pdf': inheritedResourcesPdf(),
    'empty-signature-fields.pdf': emptySignatureFieldsPdf(),
    'updated.pdf': updatedPdf(),
    'redefined-after-eof.pdf': redefinedAfterEofPdf(),
    'hybrid.pdf': hybridPdf(),
    'object-streams.pdf': objectStreamPdf(),
    'encrypted.pdf': encryptedPdf(),
    'other-tool-signed.pdf': withTemporaryFolder(async (nss) => otherToolSignedPdf(await createNssDatabase(nss))),
  };
  for (const [name, bytes] of Object.entries(fixtures)) await writeFile(join(folder, name), await bytes);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  if (!process.argv[2]) {
    console.error('usage: node page/engine/testing/pdf-fixtures.js FOLDER');
    process.exit(2);
  }
  await writeAll(process.argv[2]);
}
