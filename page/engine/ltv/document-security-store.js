// The document security store: the catalog's /DSS with the validation data of the document's
// signatures (/Certs, /OCSPs, /CRLs: arrays of streams holding DER certificates, OCSP responses
// and CRLs) and, in /VRI, for each signature (keyed by vriKey) the references of the data that
// validates it (/Cert, /OCSP, /CRL) and when it was added (/TU). A store already in the file is
// extended: its arrays and entries are kept and nothing is stored twice.

import { PDFArray, PDFDict, PDFName, PDFRawStream, PDFString, decodePDFRawStream } from 'pdf-lib';
import { hex } from '../bytes.js';
import { sha256 } from '../cms/der.js';

const kinds = [
  { data: 'certificates', store: 'Certs', vri: 'Cert' },
  { data: 'ocsps', store: 'OCSPs', vri: 'OCSP' },
  { data: 'crls', store: 'CRLs', vri: 'CRL' },
];

function streamBytes(stream) {
  if (stream instanceof PDFRawStream) return decodePDFRawStream(stream).decode();
  return stream.getContents();
}

// The array under `key`, made when missing; an indirect one stays indirect and is changed where
// it is.
function arrayIn(holder, key) {
  const name = PDFName.of(key);
  const existing = holder.lookupMaybe(name, PDFArray);
  if (existing) return existing;
  const array = holder.context.obj([]);
  holder.set(name, array);
  return array;
}

function dictionaryIn(holder, key, make, indirect = false) {
  const name = PDFName.of(key);
  const existing = holder.lookupMaybe(name, PDFDict);
  if (existing) return existing;
  const dictionary = make();
  holder.set(name, indirect ? holder.context.register(dictionary) : dictionary);
  return dictionary;
}

async function storedStreams(document, array) {
  const byDigest = new Map();
  for (const ref of array.asArray()) {
    const stream = document.context.lookup(ref);
    if (!stream || !(stream.dict instanceof PDFDict)) continue;
    try {
      byDigest.set(hex(await sha256(streamBytes(stream))), ref);
    } catch {
      // A stream that cannot be decoded is left in place and matches nothing.
    }
  }
  return byDigest;
}

// The /VRI keys of the signatures the store already holds data for.
export function validatedSignatures(document) {
  const store = document.catalog.lookupMaybe(PDFName.of('DSS'), PDFDict);
  const vri = store?.lookupMaybe(PDFName.of('VRI'), PDFDict);
  return new Set(vri ? vri.keys().map((key) => key.decodeText()) : []);
}

// The DER certificates the store holds.
export function storedCertificates(document) {
  const store = document.catalog.lookupMaybe(PDFName.of('DSS'), PDFDict);
  const certs = store?.lookupMaybe(PDFName.of('Certs'), PDFArray);
  const found = [];
  for (const ref of certs?.asArray() ?? []) {
    try {
      found.push(streamBytes(document.context.lookup(ref)));
    } catch {
      // A stream that cannot be decoded holds no certificate to build on.
    }
  }
  return found;
}

// Adds to the document's store the data of `entries`, each { key (vriKey), certificates, ocsps,
// crls } with DER byte arrays, and returns nothing. `time` becomes each entry's /TU.
export async function addToSecurityStore(document, entries, time) {
  const { context } = document;
  const store = dictionaryIn(document.catalog, 'DSS', () => context.obj({ Type: 'DSS' }), true);
  const vri = dictionaryIn(store, 'VRI', () => context.obj({}));
  for (const kind of kinds) {
    const array = arrayIn(store, kind.store);
    const known = await storedStreams(document, array);
    for (const entry of entries) {
      const refs = [];
      for (const bytes of entry[kind.data]) {
        const digest = hex(await sha256(bytes));
        let ref = known.get(digest);
        if (!ref) {
          ref = context.register(context.flateStream(bytes));
          array.push(ref);
          known.set(digest, ref);
        }
        if (!refs.includes(ref)) refs.push(ref);
      }
      if (refs.length === 0) continue;
      const validation = dictionaryIn(vri, entry.key, () => context.obj({}));
      const listed = arrayIn(validation, kind.vri);
      for (const ref of refs) if (!listed.asArray().includes(ref)) listed.push(ref);
    }
  }
  for (const entry of entries) {
    const validation = dictionaryIn(vri, entry.key, () => context.obj({}));
    validation.set(PDFName.of('TU'), PDFString.fromDate(time));
  }
}
