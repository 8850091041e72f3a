// Independent checks of signed PDFs: poppler's pdfsig, qpdf --check, and the
// signatures taken out of the file by their /ByteRange for openssl.
//
//   await pdfsigReport(bytes, nssFolder)  → [{ field, signed, valid, total, trusted }], oldest first
//   await qpdfCheck(bytes)                → qpdf's report; rejects on errors or warnings
//   await mutoolReport(bytes)             → [{ signed, intact, unchanged }] from mutool sign -v, in file order
//   signaturesIn(bytes)                   → [{ byteRange, cms, signedContent }], in file order
//   signerInfoParts(cms)                  → { signatureValue, timestampToken | null }
//   await viewerRendering(bytes)          → { text, image }: pdftotext and pdftoppm without annotations

import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import forge from 'node-forge';
import { run, withTemporaryFolder } from './pdf-tools.js';

async function onFile(bytes, work) {
  return withTemporaryFolder(async (folder) => {
    const file = join(folder, 'document.pdf');
    await writeFile(file, bytes);
    return work(file);
  });
}

export async function pdfsigReport(bytes, nssFolder) {
  const { stdout } = await onFile(bytes, (file) => run('pdfsig', ['-nssdir', `sql:${nssFolder}`, file]));
  return stdout
    .split(/^Signature #\d+:$/m)
    .slice(1)
    .map((block) => ({
      field: block.match(/Signature Field Name: (.*)/)?.[1],
      signed: !/The signature form field is not signed\./.test(block),
      valid: /Signature Validation: Signature is Valid\./.test(block),
      total: /^\s*- Total document signed$/m.test(block),
      trusted: /Certificate Validation: Certificate is Trusted\./.test(block),
      report: block,
    }));
}

export async function qpdfCheck(bytes) {
  const { stdout, stderr } = await onFile(bytes, (file) => run('qpdf', ['--check', file]));
  const report = `${stdout}${stderr}`;
  if (/warning/i.test(report)) throw new Error(`qpdf warns: ${report}`);
  return report;
}

export async function mutoolReport(bytes) {
  const { stdout, stderr } = await onFile(bytes, (file) => run('mutool', ['sign', '-v', file]));
  return `${stdout}${stderr}`
    .split(/^Verifying signature \d+:$/m)
    .slice(1)
    .map((block) => ({
      signed: !/Signature is not signed\./.test(block),
      unchanged: /The document is unchanged since signing\./.test(block),
      intact:
        /The document is unchanged since signing\.|The signature is valid but there have been edits since signing\./.test(
          block,
        ),
      report: block,
    }));
}

function derLength(bytes) {
  if (bytes[1] < 0x80) return 2 + bytes[1];
  const count = bytes[1] & 0x7f;
  let length = 0;
  for (let index = 0; index < count; index += 1) length = length * 256 + bytes[2 + index];
  return 2 + count + length;
}

export function signaturesIn(bytes) {
  const text = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).toString('latin1');
  const signatures = [];
  for (const match of text.matchAll(/\/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]/g)) {
    const byteRange = match.slice(1).map(Number);
    const [start, before, after, length] = byteRange;
    if (text[start + before] !== '<' || text[after - 1] !== '>') {
      throw new Error(`the /ByteRange ${match[0]} does not leave out exactly the /Contents hex string`);
    }
    const hex = Buffer.from(text.slice(start + before + 1, after - 1), 'hex');
    const cms = new Uint8Array(hex.subarray(0, derLength(hex)));
    const signedContent = new Uint8Array(before + length);
    signedContent.set(bytes.subarray(start, start + before), 0);
    signedContent.set(bytes.subarray(after, after + length), before);
    signatures.push({ byteRange, cms, signedContent });
  }
  return signatures;
}

const SIGNATURE_TIME_STAMP_TOKEN = '1.2.840.113549.1.9.16.2.14';
const toBytes = (binary) => Uint8Array.from(binary, (character) => character.charCodeAt(0));

export function signerInfoParts(cms) {
  const contentInfo = forge.asn1.fromDer(forge.util.createBuffer(Buffer.from(cms).toString('binary')));
  const signedData = contentInfo.value[1].value[0];
  const signerInfo = signedData.value[signedData.value.length - 1].value[0];
  const signature = signerInfo.value.find(
    (element) => element.tagClass === forge.asn1.Class.UNIVERSAL && element.type === forge.asn1.Type.OCTETSTRING,
  );
  const unsigned = signerInfo.value.find(
    (element) => element.tagClass === forge.asn1.Class.CONTEXT_SPECIFIC && element.type === 1,
  );
  const tokenAttribute = unsigned?.value.find(
    (attribute) => forge.asn1.derToOid(attribute.value[0].value) === SIGNATURE_TIME_STAMP_TOKEN,
  );
  return {
    signatureValue: toBytes(signature.value),
    timestampToken: tokenAttribute ? toBytes(forge.asn1.toDer(tokenAttribute.value[1].value[0]).getBytes()) : null,
  };
}

// What poppler shows of a PDF without its annotations (signature stamps are widgets): the text of
// every page and each page rendered small in grey. Two PDFs that agree here look the same.
export async function viewerRendering(bytes) {
  return onFile(bytes, async (file) => {
    const { stdout: text } = await run('pdftotext', ['-layout', file, '-']);
    const { stdout: image } = await run('pdftoppm', ['-r', '20', '-gray', '-hide-annotations', file], {
      encoding: 'buffer',
      maxBuffer: 64 * 1024 * 1024,
    });
    return { text, image: Buffer.from(image).toString('base64') };
  });
}
