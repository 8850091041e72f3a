// The validation data a document keeps for its signatures in its document security store (/DSS):
// certificates, OCSP responses and CRLs, as DER, and where the store was written.

import { PDFArray, PDFDict, PDFName, PDFRawStream, PDFRef } from 'pdf-lib';
import { decodeBounded } from '../pdf/bounded-decode.js';

function streamsOf(dss, key) {
  const array = dss.lookupMaybe(PDFName.of(key), PDFArray);
  const ders = [];
  for (const item of array?.asArray() ?? []) {
    try {
      const stream = dss.context.lookup(item);
      if (stream instanceof PDFRawStream)
        ders.push(decodeBounded(stream, `a /${key} stream of the document security store`));
    } catch {
      // An unreadable entry is data the store does not have.
    }
  }
  return ders;
}

export function readValidationData(revision) {
  const empty = { certificates: [], ocspResponses: [], crls: [], offset: null };
  try {
    const catalog = revision.lookup(revision.crossReference.root);
    const dssRef = catalog instanceof PDFDict ? catalog.get(PDFName.of('DSS')) : undefined;
    const dss = revision.lookup(dssRef);
    if (!(dss instanceof PDFDict)) return empty;
    return {
      certificates: streamsOf(dss, 'Certs'),
      ocspResponses: streamsOf(dss, 'OCSPs'),
      crls: streamsOf(dss, 'CRLs'),
      // A store written inside the catalog was written with it.
      offset: revision.locationOf(dssRef instanceof PDFRef ? dssRef : revision.crossReference.root)?.offset ?? null,
    };
  } catch {
    return empty;
  }
}
