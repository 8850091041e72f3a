// The check a signing makes of its own output before handing it over: the new signature, read back
// from the bytes as any verifier reads it, must have sound byte ranges, a readable CMS, the digest
// of those ranges and a signature value that verifies.

import { PDFDict } from 'pdf-lib';
import { checkByteRange } from './byte-range.js';
import { CertificatePool } from './certificate-pool.js';
import { openRevision } from './revision.js';
import { readSignedData } from '../cms/signed-data.js';
import { checkSignerInfo } from './signer-info.js';
import { reasonText } from './reasons.js';

// The object the file's cross-reference data places last before the offset: the one whose bytes
// hold it. Whether a form lists the signature is not this check's concern.
function objectHolding(revision, offset) {
  let holder;
  let holderOffset = -1;
  for (const ref of revision.refs()) {
    const location = revision.locationOf(ref);
    if (location.stream === undefined && location.offset < offset && location.offset > holderOffset) {
      holder = ref;
      holderOffset = location.offset;
    }
  }
  return holder && revision.lookup(holder);
}

const fail = (reason) => {
  throw new Error(`the signature just made does not verify: ${reason}`);
};

// `gapStart`: where the new signature's /Contents string starts in `bytes`.
export async function checkOwnSignature(bytes, gapStart) {
  let byteRange;
  try {
    const dictionary = objectHolding(openRevision(bytes), gapStart);
    byteRange = dictionary instanceof PDFDict ? checkByteRange(bytes, dictionary) : undefined;
  } catch (error) {
    fail(error.message);
  }
  if (byteRange?.check.status === 'bad') fail(byteRange.check.reason);
  if (byteRange?.ranges[0][1] !== gapStart) {
    fail(`no signature dictionary has a /ByteRange around the /Contents at byte ${gapStart}`);
  }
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
