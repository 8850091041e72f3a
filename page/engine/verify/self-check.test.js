import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { preparePdf } from '../pdf/pdf-document.js';
import { signPdf } from '../sign-pdf.js';
import { signaturesIn, signerInfoParts } from '../testing/pdf-validators.js';
import { textPdf } from '../testing/pdf-fixtures.js';
import { textOf, withByte } from '../testing/signature-documents.js';
import { softwareSigner } from '../testing/software-signer.js';
import { checkOwnSignature } from './self-check.js';

// A signing checks its own output; the check must pass on what it writes and fail, saying why, on
// anything a fault between hashing and writing could leave behind.

async function signed() {
  const { pdf } = await signPdf(await preparePdf(await textPdf(2)), softwareSigner());
  const [, gapStart] = signaturesIn(pdf)[0].byteRange;
  return { pdf, gapStart };
}

describe("a signing's check of its own signature", () => {
  test('passes on what the signing wrote', async () => {
    const { pdf, gapStart } = await signed();
    await checkOwnSignature(pdf, gapStart);
  });

  const faults = [
    [
      'a byte changed in the signed range',
      (pdf) => withByte(pdf, textOf(pdf).indexOf('595.28') + 5, 0x37),
      /does not verify: the signed bytes were changed: their SHA-256 digest is [0-9a-f]{64}, but [0-9a-f]{64} was signed$/,
    ],
    [
      'a changed signature value',
      (pdf) => {
        const value = Buffer.from(signerInfoParts(signaturesIn(pdf)[0].cms).signatureValue).toString('hex');
        const at = textOf(pdf).indexOf(value) + 6;
        return withByte(pdf, at, pdf[at] === 0x30 ? 0x31 : 0x30);
      },
      /does not verify: the signature value does not verify with the key of ANA GARCÍA LÓPEZ's certificate$/,
    ],
    [
      'a /ByteRange that leaves out more than /Contents',
      (pdf) => {
        const at = textOf(pdf).indexOf('/ByteRange [0 ') + '/ByteRange [0 '.length;
        return withByte(pdf, at, pdf[at] === 0x31 ? 0x32 : 0x31);
      },
      /does not verify: the bytes left unsigned, \d+ to \d+, are not exactly the signature's \/Contents string$/,
    ],
  ];
  for (const [name, damage, message] of faults) {
    test(`fails on ${name}`, async () => {
      const { pdf, gapStart } = await signed();
      await assert.rejects(checkOwnSignature(damage(pdf), gapStart), message);
    });
  }
});
