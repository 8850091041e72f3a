import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { preparePdf } from '../pdf/pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import { textPdf } from '../testing/pdf-fixtures.js';
import { textOf } from '../testing/signature-documents.js';
import { softwareSigner } from '../testing/software-signer.js';
import { verifySignatures } from './verify-signatures.js';

// A /ByteRange that does not leave out exactly the /Contents string, from the start of the file
// to within its end, makes the signature unverifiable, whatever its CMS says.

const BYTE_RANGE = /\/ByteRange \[(\d+) (\d+) (\d+) (\d+)\] */;

// The signed PDF with its /ByteRange written again, in the same number of bytes.
function withByteRange(pdf, change) {
  const text = textOf(pdf);
  const match = BYTE_RANGE.exec(text);
  const replacement = change(match.slice(1).map(Number));
  const written = (typeof replacement === 'string' ? replacement : `/ByteRange [${replacement.join(' ')}]`).padEnd(
    match[0].length,
    ' ',
  );
  assert.equal(written.length, match[0].length);
  const copy = Uint8Array.from(pdf);
  copy.set(Buffer.from(written, 'latin1'), match.index);
  return copy;
}

let signed;
before(async () => {
  signed = (await signPdf(await preparePdf(await textPdf(1)), softwareSigner())).pdf;
});

describe('an unsound /ByteRange', () => {
  const cases = [
    ['not starting at the file start', ([, a, b, c]) => [1, a - 1, b, c], 'byteRangeNotFromStart'],
    ['leaving out more than /Contents', ([s, a, b, c]) => [s, a - 1, b, c], 'byteRangeHoleNotContents'],
    ['leaving out less than /Contents', ([s, a, b, c]) => [s, a, b - 1, c + 1], 'byteRangeHoleNotContents'],
    ['running past the end of the file', ([s, a, b, c]) => [s, a, b, c + 10], 'byteRangeOutsideFile'],
    ['with overlapping ranges', ([s, a, , c]) => [s, a, a - 5, c], 'byteRangeDisordered'],
    ['with three numbers', ([s, a, b]) => [s, a, b], 'byteRangeMissing'],
    ['missing', () => '/ByteRangX [0 0 0 0]', 'byteRangeMissing'],
  ];
  for (const [name, change, code] of cases) {
    test(name, async () => {
      const [report] = await verifySignatures(withByteRange(signed, change));
      const [first] = report.checks;
      assert.deepEqual([first.id, first.status, first.code], ['byteRange', 'bad', code]);
      assert.equal(report.verdict, 'invalid');
      assert.equal(report.failure, `cannot be verified: ${first.reason}`);
      assert.ok(report.checks.slice(1).every(({ status }) => status === 'notChecked'));
    });
  }
});
