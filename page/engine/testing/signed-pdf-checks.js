// The check every signed output of the engine and of the program goes through: the validators'
// view of the file, never the engine's own reading of it.
import assert from 'node:assert/strict';
import { verifyCms, verifyTimestampToken } from './openssl.js';
import { mutoolReport, pdfsigReport, qpdfCheck, signaturesIn, signerInfoParts } from './pdf-validators.js';

const text = (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).toString('latin1');

// The /ByteRange and /Contents of one of this engine's signatures, as written: the array padded
// to its placeholder's width, the CMS at the start of the hex string and zeros after it.
function assertPlaceholdersFilled(pdf, { byteRange, cms }) {
  const [, contentsStart, contentsEnd] = byteRange;
  const before = text(pdf.subarray(0, contentsStart));
  const arrayText = before.slice(before.lastIndexOf('/ByteRange ') + 11).split('\n')[0];
  assert.equal(arrayText.length, 41);
  assert.equal(arrayText.trimEnd(), `[${byteRange.join(' ')}]`);
  assert.equal(contentsEnd - contentsStart, 32770);
  const hex = text(pdf.subarray(contentsStart + 1, contentsEnd - 1));
  assert.equal(hex.slice(0, 2 * cms.length), Buffer.from(cms).toString('hex'));
  assert.match(hex.slice(2 * cms.length), /^0+$/);
}

/**
 * Checks a signed PDF as independent validators see it: pdfsig finds `signatures` signed fields,
 * each valid and its certificate trusted through the test root in `nssFolder`, only the newest
 * covering the whole file; qpdf finds nothing wrong; mutool finds every signature intact and
 * only the newest unchanged since. Of the `ours` newest signatures (this engine's), the
 * placeholders are filled as written, openssl verifies the CMS over its byte ranges, and a
 * time-stamp token over the signature value is there and valid exactly when `timestamped`.
 * With `input`, the output must begin with it byte for byte. Answers pdfsig's report.
 */
export async function assertValidSignedPdf(pdf, { nssFolder, signatures, ours = 1, timestamped = true, input }) {
  const report = (await pdfsigReport(pdf, nssFolder)).filter((entry) => entry.signed);
  assert.equal(report.length, signatures, report.map((entry) => entry.report).join('\n'));
  report.forEach((entry) => assert.ok(entry.valid && entry.trusted, entry.report));
  report.forEach((entry, index) => assert.equal(entry.total, index === signatures - 1, entry.report));
  await qpdfCheck(pdf);
  const checked = (await mutoolReport(pdf)).filter((entry) => entry.signed);
  assert.equal(checked.length, signatures);
  checked.forEach((entry, index) =>
    assert.ok(entry.intact && entry.unchanged === (index === signatures - 1), entry.report),
  );
  const found = signaturesIn(pdf);
  assert.equal(found.length, signatures);
  assert.equal(found.at(-1).byteRange[3], pdf.length - found.at(-1).byteRange[2]);
  for (const signature of found.slice(-ours)) {
    assertPlaceholdersFilled(pdf, signature);
    await verifyCms({ cms: signature.cms, content: signature.signedContent });
    const { signatureValue, timestampToken } = signerInfoParts(signature.cms);
    assert.equal(timestampToken !== null, timestamped);
    if (timestampToken) await verifyTimestampToken({ token: timestampToken, data: signatureValue });
  }
  if (input) assert.deepEqual(pdf.subarray(0, input.length), input, 'the input is a prefix of the output');
  return report;
}
