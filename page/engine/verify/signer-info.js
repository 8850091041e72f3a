// The two checks of one SignerInfo, for a PDF signature and for a time-stamp token alike: the
// message digest the signer signed against the content's own, and the signature value over the
// signed attributes (or over the content itself when there are none) with the signer's key.

import { UnsupportedAlgorithm, digest, digestNameOf, verifySignature } from '../cms/algorithms.js';
import { concatBytes, hex } from '../bytes.js';
import { Tag } from '../cms/der-reader.js';
import { cmsOids } from '../cms/signed-data.js';

export async function checkSignerInfo(signedData, contentParts, pool) {
  const { signerInfo } = signedData;
  const certificate = pool.find(signerInfo.sid, pool.add(signedData.certificates));
  let digestName;
  try {
    digestName = digestNameOf(signerInfo.digestAlgorithm);
  } catch (error) {
    if (!(error instanceof UnsupportedAlgorithm)) throw error;
    const reason = { reason: error.message };
    return {
      certificate,
      digest: { status: 'notChecked', code: 'digestNotSupported', params: reason },
      signature: { status: 'notChecked', code: 'algorithmNotSupported', params: reason },
    };
  }

  let digestOutcome;
  let signedBytes;
  if (signerInfo.signedAttributes) {
    const [value] = signerInfo.signedAttributes.get(cmsOids.messageDigest) ?? [];
    const actual = await digest(digestName, ...contentParts);
    if (!value?.is(Tag.OCTET_STRING)) digestOutcome = { status: 'bad', code: 'digestMissing', params: {} };
    else if (hex(value.content) !== hex(actual)) {
      digestOutcome = {
        status: 'bad',
        code: 'digestMismatch',
        params: { algorithm: digestName, actual: hex(actual), expected: hex(value.content) },
      };
    } else digestOutcome = { status: 'good', code: 'digestMatches', params: { algorithm: digestName } };
    signedBytes = signerInfo.signedAttributesDer;
  } else {
    digestOutcome = { status: 'notChecked', code: 'signedDirectly', params: {} };
    signedBytes = contentParts.length === 1 ? contentParts[0] : concatBytes(...contentParts);
  }

  if (!certificate) {
    return {
      certificate,
      digest: digestOutcome,
      signature: { status: 'bad', code: 'signerCertificateMissing', params: {} },
    };
  }
  const signer = { signer: certificate.name };
  let signatureOutcome;
  try {
    const verifies = await verifySignature({
      subjectPublicKeyInfo: certificate.subjectPublicKeyInfo,
      signatureAlgorithm: signerInfo.signatureAlgorithm,
      digestName,
      signature: signerInfo.signature,
      data: signedBytes,
    });
    signatureOutcome = verifies
      ? { status: 'good', code: 'signatureVerifies', params: signer }
      : { status: 'bad', code: 'signatureDoesNotVerify', params: signer };
  } catch (error) {
    signatureOutcome =
      error instanceof UnsupportedAlgorithm
        ? { status: 'notChecked', code: 'algorithmNotSupported', params: { reason: error.message } }
        : { status: 'bad', code: 'signatureUnreadable', params: { reason: error.message } };
  }
  return { certificate, digestName, digest: digestOutcome, signature: signatureOutcome };
}
