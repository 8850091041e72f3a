// The signing time a signer claims: the CMS signingTime attribute, else the signature
// dictionary's /M (a PDF date, D:YYYYMMDDHHmmSS with an optional offset from UTC).

import { PDFHexString, PDFName, PDFString } from 'pdf-lib';
import { timeOf } from '../cms/der-reader.js';
import { cmsOids } from '../cms/signed-data.js';

const PDF_DATE = /^D:(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:([Zz])|([+-])(\d{2})'?(\d{2})?'?)?/;

export function pdfDate(text) {
  const match = PDF_DATE.exec(text ?? '');
  if (!match) return null;
  const [
    ,
    year,
    month = '01',
    day = '01',
    hour = '00',
    minute = '00',
    second = '00',
    ,
    sign,
    offsetHours = '0',
    offsetMinutes = '0',
  ] = match;
  const offset = sign ? (sign === '-' ? -1 : 1) * (Number(offsetHours) * 60 + Number(offsetMinutes)) : 0;
  const time = Date.UTC(
    Number(year),
    Number(month) - 1,
    Number(day),
    Number(hour),
    Number(minute) - offset,
    Number(second),
  );
  return Number.isNaN(time) ? null : new Date(time);
}

export function claimedTime(signerInfo, signature) {
  const [attribute] = signerInfo?.signedAttributes?.get(cmsOids.signingTime) ?? [];
  if (attribute) {
    try {
      return timeOf(attribute);
    } catch {
      // A signingTime that is no time claims nothing; the dictionary may still say when.
    }
  }
  const written = signature.lookupMaybe(PDFName.of('M'), PDFString, PDFHexString);
  return written ? pdfDate(written.decodeText()) : null;
}
