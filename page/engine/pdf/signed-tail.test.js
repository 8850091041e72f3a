import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { concatBytes } from '../bytes.js';
import { signedFieldPdf, textPdf } from '../testing/pdf-fixtures.js';
import { endsSigned, TAIL_BYTES } from './signed-tail.js';

const ascii = (text) => new TextEncoder().encode(text);

describe('telling a signed file by its last update', () => {
  const cases = [
    ['a signed PDF', async () => signedFieldPdf(), true],
    ['an unsigned PDF', async () => textPdf(2), false],
    ['the key cut short at the very end', async () => ascii('%PDF-1.7 /ByteRang'), false],
    ['the key as the file’s last bytes', async () => ascii('/ByteRange'), true],
    ['nothing', async () => new Uint8Array(0), false],
    [
      'a byte range followed by more than the searched tail',
      async () => concatBytes(ascii('/ByteRange [0 1 2 3]'), new Uint8Array(TAIL_BYTES)),
      false,
    ],
    [
      'a byte range just inside the searched tail',
      async () => concatBytes(new Uint8Array(100), ascii('/ByteRange'), new Uint8Array(TAIL_BYTES - 10)),
      true,
    ],
  ];
  for (const [name, make, expected] of cases) {
    it(`${expected ? 'finds' : 'finds no'} signature in ${name}`, async () => {
      assert.equal(endsSigned(await make()), expected);
    });
  }
});
