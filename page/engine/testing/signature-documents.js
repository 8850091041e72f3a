// Signed PDFs for the verifier's tests and benchmark: the engine's own signatures, signatures made
// by openssl with other keys (ECDSA, RSA-PSS, an expired certificate, a root nobody trusts) put in
// the place of the engine's, tampered copies, and incremental updates written after signing.
//
//   const pki = await makeOtherKeys(folder)      // openssl keys and certificates in a test folder
//   await resignWithOpenssl(signedPdf, pki.p256) // the same PDF, its CMS made by openssl cms -sign
//   appendUpdate(bytes, [{ number, text } | { number, dictionary, data }])
//   await addDocumentTimestamp(signedPdf, tsa.transport)
//   await verifierSeeds(tsa.transport)                 // signed documents to fuzz the verifier with

import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFRef } from 'pdf-lib';
import { pkiPath } from '../../../testdata/pki.js';
import { requestTimestamp } from '../cms/timestamp.js';
import { preparePdf } from '../pdf/pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import { readCrossReference } from '../pdf/cross-reference.js';
import { concatBytes } from '../bytes.js';
import { run } from './pdf-tools.js';
import { RawPdfWriter } from './pdf-raw-writer.js';
import { textPdf } from './pdf-fixtures.js';
import { signaturesIn } from './pdf-validators.js';
import { softwareSigner } from './software-signer.js';

const latin1 = (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).toString('latin1');

const SIGNER_EXTENSIONS = 'keyUsage=critical,digitalSignature,nonRepudiation\nbasicConstraints=CA:FALSE\n';

async function issue(folder, name, { keyArgs, subject, issuerCert, issuerKey, selfSigned = false }) {
  const key = join(folder, `${name}.key.pem`);
  const cert = join(folder, `${name}.pem`);
  const extensions = join(folder, `${name}.ext`);
  await run('openssl', ['genpkey', ...keyArgs, '-out', key]);
  if (selfSigned) {
    await writeFile(extensions, 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n');
    await run('openssl', [
      'req',
      '-x509',
      '-new',
      '-key',
      key,
      '-subj',
      subject,
      '-days',
      '3650',
      '-out',
      cert,
      '-addext',
      'basicConstraints=critical,CA:TRUE',
      '-addext',
      'keyUsage=critical,keyCertSign,cRLSign',
    ]);
  } else {
    const request = join(folder, `${name}.csr`);
    await writeFile(extensions, SIGNER_EXTENSIONS);
    await run('openssl', ['req', '-new', '-key', key, '-subj', subject, '-out', request]);
    await run('openssl', [
      'x509',
      '-req',
      '-in',
      request,
      '-CA',
      issuerCert,
      '-CAkey',
      issuerKey,
      '-days',
      '3650',
      '-set_serial',
      String(Date.now()),
      '-extfile',
      extensions,
      '-out',
      cert,
    ]);
  }
  return { key, cert, chain: issuerCert };
}

// Signers whose keys the engine's own signing cannot use, issued by the test PKI's intermediate, and
// one chain that ends at a root nobody trusts.
export async function makeOtherKeys(folder) {
  const intermediate = { issuerCert: pkiPath('intermediate.pem'), issuerKey: pkiPath('intermediate.key.pem') };
  const rsa = ['-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:2048'];
  const strangerRoot = await issue(folder, 'stranger-root', {
    keyArgs: rsa,
    subject: '/CN=Nobody Trusts This Root',
    selfSigned: true,
  });
  return {
    p256: await issue(folder, 'p256', {
      keyArgs: ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256'],
      subject: '/CN=EC P-256 Signer',
      ...intermediate,
    }),
    p384: await issue(folder, 'p384', {
      keyArgs: ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-384'],
      subject: '/CN=EC P-384 Signer',
      ...intermediate,
    }),
    pss: {
      ...(await issue(folder, 'pss', { keyArgs: rsa, subject: '/CN=RSA-PSS Signer', ...intermediate })),
      options: ['-keyopt', 'rsa_padding_mode:pss', '-keyopt', 'rsa_pss_saltlen:32'],
    },
    expired: { key: pkiPath('signer.key.pem'), cert: pkiPath('expired.pem'), chain: pkiPath('intermediate.pem') },
    stranger: await issue(folder, 'stranger', {
      keyArgs: rsa,
      subject: '/CN=Stranger Signer',
      issuerCert: strangerRoot.cert,
      issuerKey: strangerRoot.key,
    }),
    folder,
  };
}

// The signed PDF with the CMS of its last signature made again by openssl over the same byte
// ranges, with the signer's key and certificate (and its issuer's certificate inside).
export async function resignWithOpenssl(signedPdf, { key, cert, chain, options = [] }, { digest = 'sha256', folder }) {
  const signature = signaturesIn(signedPdf).at(-1);
  const content = join(folder, 'content.bin');
  const output = join(folder, 'signature.der');
  await writeFile(content, signature.signedContent);
  await run('openssl', [
    'cms',
    '-sign',
    '-binary',
    '-in',
    content,
    '-signer',
    cert,
    '-inkey',
    key,
    '-certfile',
    chain,
    '-md',
    digest,
    ...options,
    '-outform',
    'DER',
    '-out',
    output,
  ]);
  const cms = new Uint8Array(await readFile(output));
  const [, gapStart, gapEnd] = signature.byteRange;
  const hex = Buffer.from(cms).toString('hex');
  if (hex.length > gapEnd - gapStart - 2) throw new Error('the openssl CMS does not fit in /Contents');
  const result = Uint8Array.from(signedPdf);
  result.fill(0x30, gapStart + 1, gapEnd - 1);
  result.set(Buffer.from(hex, 'latin1'), gapStart + 1);
  return result;
}

// Appends an incremental update with a cross-reference table: `objects` are { number, text } for
// a dictionary or array, or { number, dictionary, data } for a stream (its /Length added).
export function appendUpdate(bytes, objects) {
  const previous = readCrossReference(bytes);
  const update = new RawPdfWriter('\n');
  const offsets = objects.map(
    ({ number, text, dictionary, data }) =>
      bytes.length + (data ? update.stream(number, dictionary, data) : update.object(number, text)),
  );
  const xref = bytes.length + update.offset;
  const size = Math.max(previous.size, ...objects.map(({ number }) => number + 1));
  const subsections = objects
    .map(({ number }, index) => [number, [[offsets[index], 0, 'n']]])
    .sort(([first], [second]) => first - second);
  update.table(subsections, `<< /Size ${size} /Root ${previous.root} /Prev ${previous.offset} >>`);
  update.startxref(xref);
  return concatBytes(bytes, update.bytes());
}

// The dictionary text of an object with `entries` added before its closing ">>".
export function withEntries(dictionaryText, entries) {
  const end = dictionaryText.lastIndexOf('>>');
  return `${dictionaryText.slice(0, end)}${entries}\n>>`;
}

// A copy with the byte at `offset` changed.
export function withByte(bytes, offset, value) {
  const copy = Uint8Array.from(bytes);
  copy[offset] = value;
  return copy;
}

export const textOf = latin1;

const TIMESTAMP_RESERVED_BYTES = 8192;
const BYTE_RANGE_PLACEHOLDER = '[0 ********** ********** **********]';

// A document time-stamp (/SubFilter /ETSI.RFC3161) added in an incremental update, its invisible
// field on the first page, its token from the transport over the update's byte ranges.
export async function addDocumentTimestamp(bytes, transport) {
  const document = await PDFDocument.load(bytes);
  const { context } = document;
  const acroForm = document.catalog.lookup(PDFName.of('AcroForm'), PDFDict);
  const acroFormRef = document.catalog.get(PDFName.of('AcroForm'));
  const page = document.getPage(0);
  const size = readCrossReference(bytes).size;
  const [signatureNumber, fieldNumber] = [size, size + 1];
  const fieldRef = PDFRef.of(fieldNumber);
  acroForm.lookup(PDFName.of('Fields'), PDFArray).push(fieldRef);
  const annots = page.node.lookupMaybe(PDFName.of('Annots'), PDFArray);
  if (annots) annots.push(fieldRef);
  else page.node.set(PDFName.of('Annots'), context.obj([fieldRef]));
  const placeholder = `<${'0'.repeat(2 * TIMESTAMP_RESERVED_BYTES)}>`;
  const updated = appendUpdate(bytes, [
    {
      number: signatureNumber,
      text: `<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 /ByteRange ${BYTE_RANGE_PLACEHOLDER} /Contents ${placeholder} >>`,
    },
    {
      number: fieldNumber,
      text: `<< /Type /Annot /Subtype /Widget /FT /Sig /T (Horodatage1) /F 132 /Rect [0 0 0 0] /P ${page.ref} /V ${signatureNumber} 0 R >>`,
    },
    { number: acroFormRef.objectNumber, text: acroForm.toString() },
    { number: page.ref.objectNumber, text: page.node.toString() },
  ]);
  const text = latin1(updated);
  const gapStart = text.indexOf(placeholder, bytes.length);
  const gapEnd = gapStart + placeholder.length;
  const byteRange = `[0 ${gapStart} ${gapEnd} ${updated.length - gapEnd}]`.padEnd(BYTE_RANGE_PLACEHOLDER.length, ' ');
  updated.set(Buffer.from(byteRange, 'latin1'), text.indexOf(BYTE_RANGE_PLACEHOLDER, bytes.length));
  const token = await requestTimestamp(concatBytes(updated.subarray(0, gapStart), updated.subarray(gapEnd)), transport);
  updated.set(Buffer.from(Buffer.from(token).toString('hex'), 'latin1'), gapStart + 1);
  return updated;
}

// Signed documents for the verifier's fuzzing: two signatures (the first time-stamped through the
// transport) followed by a document time-stamp, and a signature followed by an annotation update.
export async function verifierSeeds(transport) {
  const signingTime = new Date('2027-03-05T09:30:00Z');
  const sign = async (bytes, options) => (await signPdf(bytes, softwareSigner(), { signingTime, ...options })).pdf;
  const first = await sign(await preparePdf(await textPdf(2)), { timestamp: transport });
  const second = await sign(first, { stamps: [{ pageIndex: 0, rect: [40, 40, 260, 96] }] });
  const annotated = appendUpdate(first, [
    { number: readCrossReference(first).size, text: '<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] >>' },
  ]);
  return [await addDocumentTimestamp(second, transport), annotated];
}
