// Signed PDFs made with the revocation test PKI (testdata/revocation-pki.js), and independent
// readings of what long-term validation writes into them.
//
//   const signer = await revocationSigner(services.pki, 'signer')   // a signer record
//   await signWithPdfsig(bytes, services.pki, 'signer')              // adbe.pkcs7.detached, by poppler
//   securityStore(bytes)    → { certs, ocsps, crls: [DER], vri: Map(key → { cert, ocsp, crl: [DER], tu }) }
//   contentsValues(bytes)   → [{ contents (the whole /Contents value), byteRange }], in file order
//   await verifyStoredOcsp(response, pki) / verifyStoredCrl(crl, pki)   // openssl, against the root
//   await verifyDocumentTimestamp(token, signedContent, pki)           // openssl ts -verify

import { createPrivateKey, sign } from 'node:crypto';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFRawStream, PDFString, decodePDFRawStream } from 'pdf-lib';
import { run, withTemporaryFolder } from './pdf-tools.js';

export async function revocationSigner(pki, name) {
  const key = createPrivateKey(await pki.privateKeyPem(name));
  return {
    certificates: await pki.chain(name),
    sign: async (signedAttributes) => new Uint8Array(sign('sha256', signedAttributes, key)),
  };
}

export async function signWithPdfsig(bytes, pki, name) {
  return withTemporaryFolder(async (folder) => {
    const database = `sql:${folder}`;
    const bundle = join(folder, 'signer.p12');
    const keyPath = join(folder, 'signer.key');
    await writeFile(keyPath, await pki.privateKeyPem(name));
    await run('certutil', ['-N', '-d', database, '--empty-password']);
    await run('openssl', [
      ...['pkcs12', '-export', '-in', pki.path(`${name}.pem`), '-inkey', keyPath],
      ...['-certfile', pki.path('intermediate.pem'), '-name', name, '-passout', 'pass:', '-out', bundle],
    ]);
    await run('pk12util', ['-i', bundle, '-d', database, '-W', '']);
    const input = join(folder, 'in.pdf');
    const output = join(folder, 'out.pdf');
    await writeFile(input, bytes);
    await run('pdfsig', ['-add-signature', '-nssdir', database, '-nick', name, '-digest', 'SHA256', input, output]);
    return new Uint8Array(await readFile(output));
  });
}

const streamBytes = (stream) =>
  stream instanceof PDFRawStream ? decodePDFRawStream(stream).decode() : stream.getContents();

export async function securityStore(bytes) {
  const document = await PDFDocument.load(bytes, { updateMetadata: false });
  const store = document.catalog.lookupMaybe(PDFName.of('DSS'), PDFDict);
  if (!store) return null;
  const list = (holder, key) =>
    (holder.lookupMaybe(PDFName.of(key), PDFArray)?.asArray() ?? []).map((ref) =>
      streamBytes(document.context.lookup(ref)),
    );
  const vri = new Map();
  const vriDictionary = store.lookupMaybe(PDFName.of('VRI'), PDFDict);
  for (const [key, value] of vriDictionary?.entries() ?? []) {
    const entry = document.context.lookup(value);
    vri.set(key.decodeText(), {
      cert: list(entry, 'Cert'),
      ocsp: list(entry, 'OCSP'),
      crl: list(entry, 'CRL'),
      tu: entry.lookupMaybe(PDFName.of('TU'), PDFString)?.decodeDate(),
    });
  }
  return { certs: list(store, 'Certs'), ocsps: list(store, 'OCSPs'), crls: list(store, 'CRLs'), vri };
}

export function contentsValues(bytes) {
  const text = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).toString('latin1');
  return [...text.matchAll(/\/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]/g)].map((match) => {
    const byteRange = match.slice(1).map(Number);
    const hex = text.slice(byteRange[1] + 1, byteRange[2] - 1);
    return { byteRange, contents: new Uint8Array(Buffer.from(hex, 'hex')) };
  });
}

async function openssl(args) {
  const { stdout, stderr } = await run('openssl', args);
  return `${stdout}${stderr}`;
}

export async function verifyStoredOcsp(response, pki) {
  return withTemporaryFolder(async (folder) => {
    const file = join(folder, 'response.der');
    await writeFile(file, response);
    return openssl([
      ...['ocsp', '-respin', file, '-CAfile', pki.path('root.pem')],
      ...['-verify_other', pki.path('intermediate.pem'), '-resp_text'],
    ]);
  });
}

export async function verifyStoredCrl(crl, pki) {
  return withTemporaryFolder(async (folder) => {
    const file = join(folder, 'list.crl');
    const authorities = join(folder, 'authorities.pem');
    await writeFile(file, crl);
    await writeFile(
      authorities,
      `${await readFile(pki.path('root.pem'), 'utf8')}${await readFile(pki.path('intermediate.pem'), 'utf8')}`,
    );
    return openssl(['crl', '-inform', 'DER', '-in', file, '-CAfile', authorities, '-noout']);
  });
}

// `openssl ts -verify` of a document time-stamp's token over the document's byte ranges.
export async function verifyDocumentTimestamp(token, signedContent, pki) {
  return withTemporaryFolder(async (folder) => {
    const tokenFile = join(folder, 'token.der');
    const dataFile = join(folder, 'ranges.bin');
    await writeFile(tokenFile, token);
    await writeFile(dataFile, signedContent);
    return openssl([
      'ts',
      '-verify',
      '-data',
      dataFile,
      '-in',
      tokenFile,
      '-token_in',
      '-CAfile',
      pki.path('root.pem'),
    ]);
  });
}
