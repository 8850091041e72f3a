// The check a signing makes of its own output before handing it over: the new signature, read back
// from the bytes as any verifier reads it, must have sound byte ranges, a readable CMS, the digest
// of those ranges and a signature value that verifies.

import { checkByteRange } from './byte-range.js';
import { CertificatePool } from './certificate-pool.js';
import { openRevision } from './revision.js';
import { signatureFields } from './signature-fields.js';
import { readSignedData } from './signed-data.js';
import { checkSignerInfo } from './signer-info.js';
import { reasonText } from './reasons.js';

const fail = (reason) => {
  throw new Error(`the signature just made does not verify: ${reason}`);
};

// `gapStart`: where the new signature's /Contents string starts in `bytes`.
export async function checkOwnSignature(bytes, gapStart) {
  let byteRange;
  try {
    const revision = openRevision(bytes);
    byteRange = signatureFields(revision)
      .map((field) => field.value && checkByteRange(bytes, field.value))
      .find((candidate) => candidate?.ranges?.[0][1] === gapStart);
  } catch (error) {
    fail(error.message);
  }
  if (!byteRange) fail(`no signature field holds a signature whose /Contents starts at byte ${gapStart}`);
  let signedData;
  try {
    signedData = readSignedData(byteRange.contents, { trailingZeros: true });
  } catch (error) {
    fail(reasonText('cmsMalformed', { reason: error.message }));
  }
  const parts = byteRange.ranges.map(([start, end]) => bytes.subarray(start, end));
  const outcome = await checkSignerInfo(signedData, parts, new CertificatePool());
  for (const { status, code, params } of [outcome.digest, outcome.signature]) {
    if (status !== 'good') fail(reasonText(code, params));
  }
}
