import { textToBytes } from './pdf/byte-text.js';
import { readCertificate } from './cms/certificate.js';
import { buildCms, digestAroundHole } from './cms/cms.js';
import { hex } from './bytes.js';
import { isSigned, loadPdf } from './pdf/pdf-document.js';
import { bytesOf, PreparedPdf } from './pdf/prepared-documents.js';
import { CONTENTS_PLACEHOLDER, CONTENTS_RESERVED_BYTES, prepareSignature } from './pdf/prepare-signature.js';
import { validateStamps } from './stamp/stamps.js';
import { checkOwnSignature } from './verify/self-check.js';

// Searches the bytes as text of one character per byte. The placeholders are
// ASCII, so searching the bytes themselves finds the same positions without
// turning a whole file into a string.
function indexOfText(bytes, text, from) {
  const pattern = textToBytes(text);
  const lastStart = bytes.length - pattern.length;
  for (let at = bytes.indexOf(pattern[0], from); at >= 0 && at <= lastStart; at = bytes.indexOf(pattern[0], at + 1)) {
    let matched = 1;
    while (matched < pattern.length && bytes[at + matched] === pattern[matched]) matched += 1;
    if (matched === pattern.length) return at;
  }
  return -1;
}

export function findOnce(bytes, placeholder, label) {
  const position = indexOfText(bytes, placeholder, 0);
  if (position < 0 || indexOfText(bytes, placeholder, position + 1) >= 0) {
    throw new Error(`expected exactly one ${label} in the prepared PDF`);
  }
  return position;
}

function checkValidity(certificate, signingTime) {
  if (signingTime < certificate.notBefore || signingTime > certificate.notAfter) {
    throw new Error(
      `certificate "${certificate.name}" is not valid at ${signingTime.toISOString()}: ` +
        `valid from ${certificate.notBefore.toISOString()} to ${certificate.notAfter.toISOString()}`,
    );
  }
}

async function signOnce(bytes, loaded, certificate, signer, { signingTime, stamps, timestamp }) {
  const prepared = await prepareSignature(bytes, certificate.name, signingTime, stamps, loaded);
  const pdf = prepared.bytes;
  const start = prepared.newBytesStart;
  const searched = pdf.subarray(start);

  const contentsStart = start + findOnce(searched, CONTENTS_PLACEHOLDER, 'the /Contents placeholder');
  const contentsEnd = contentsStart + CONTENTS_PLACEHOLDER.length;
  const byteRange = `[0 ${contentsStart} ${contentsEnd} ${pdf.length - contentsEnd}]`.padEnd(
    prepared.byteRangePlaceholder.length,
    ' ',
  );
  const byteRangeStart = start + findOnce(searched, prepared.byteRangePlaceholder, 'the /ByteRange placeholder');
  pdf.set(textToBytes(byteRange), byteRangeStart);

  // The prepared bytes are this call's own, so they may be hashed in place.
  const digest = await digestAroundHole(pdf, contentsStart, contentsEnd);
  const cms = await buildCms(signer, digest, timestamp);
  if (cms.length > CONTENTS_RESERVED_BYTES) {
    throw new Error(`the CMS signature takes ${cms.length} bytes but only ${CONTENTS_RESERVED_BYTES} are reserved`);
  }
  pdf.set(textToBytes(hex(cms)), contentsStart + 1);
  await checkOwnSignature(pdf, contentsStart);
  return { pdf, signer: certificate.name, issuer: certificate.issuer };
}

// Signs a PDF, given as bytes or as the handle prepareDocument returned, with one signature, or,
// for a PDF that is already signed and gets several stamps, with one incremental update and
// signature per stamp.
export async function signPdf(input, signer, { signingTime = new Date(), stamps, timestamp } = {}) {
  if (!signer?.certificates?.length) throw new Error('the signer has no certificates');
  const certificate = readCertificate(signer.certificates[0]);
  checkValidity(certificate, signingTime);

  const handle = input instanceof PreparedPdf ? input : undefined;
  const bytes = handle ? bytesOf(handle) : input;
  let loaded = await handle?.takeLoaded();
  if (Array.isArray(stamps) && stamps.length > 1) {
    loaded ??= await loadPdf(bytes);
    if (isSigned(loaded.document)) {
      validateStamps(stamps, loaded.document.getPageCount());
      let result = { pdf: bytes };
      for (const stamp of stamps) {
        result = await signOnce(result.pdf, loaded, certificate, signer, { signingTime, stamps: [stamp], timestamp });
        loaded = undefined;
      }
      return result;
    }
  }
  return signOnce(bytes, loaded, certificate, signer, { signingTime, stamps, timestamp });
}
