import { readCertificate } from './cms/certificate.js';
import { buildCms, digestAroundHole } from './cms/cms.js';
import { isSigned, loadPdf } from './pdf/pdf-document.js';
import { bytesOf, PreparedPdf } from './pdf/prepared-documents.js';
import { prepareSignature } from './pdf/prepare-signature.js';
import { fillByteRange, fillContents } from './pdf/signature-field.js';
import { validateStamps } from './stamp/stamps.js';
import { checkOwnSignature } from './verify/self-check.js';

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
  const { contentsStart, contentsEnd } = fillByteRange(pdf, prepared.newBytesStart, prepared.byteRangePlaceholder);

  // The prepared bytes are this call's own, so they may be hashed in place.
  const digest = await digestAroundHole(pdf, contentsStart, contentsEnd);
  const cms = await buildCms(signer, digest, timestamp);
  fillContents(pdf, contentsStart, cms, 'CMS signature');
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
