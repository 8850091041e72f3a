// Whether a signature's /ByteRange is sound: two ranges from the start of the file, in order,
// inside it, and the gap between them exactly the /Contents hex string, angle brackets included.

import { PDFArray, PDFHexString, PDFName, PDFNumber, PDFString } from 'pdf-lib';
import { check } from './reasons.js';

const isHexDigit = (byte) =>
  (byte >= 0x30 && byte <= 0x39) || (byte >= 0x61 && byte <= 0x66) || (byte >= 0x41 && byte <= 0x46);
const isWhiteSpace = (byte) =>
  byte === 0x20 || byte === 0x0a || byte === 0x0d || byte === 0x09 || byte === 0x0c || byte === 0x00;
const CONTENTS_KEY = Uint8Array.from('/Contents', (character) => character.charCodeAt(0));

// The hex digits of the gap as bytes (white space skipped, an odd last digit taken as followed by 0).
function hexBytes(bytes, from, to) {
  const digits = [];
  for (let at = from; at < to; at += 1) {
    if (isHexDigit(bytes[at])) digits.push(bytes[at]);
    else if (!isWhiteSpace(bytes[at])) return null;
  }
  if (digits.length % 2 === 1) digits.push(0x30);
  const out = new Uint8Array(digits.length / 2);
  for (let index = 0; index < out.length; index += 1) {
    out[index] = Number.parseInt(String.fromCharCode(digits[2 * index], digits[2 * index + 1]), 16);
  }
  return out;
}

// Whether "/Contents" (then white space) stands right before the gap.
function followsContentsKey(bytes, gapStart) {
  let at = gapStart - 1;
  while (at >= 0 && isWhiteSpace(bytes[at])) at -= 1;
  const start = at - CONTENTS_KEY.length + 1;
  if (start < 0) return false;
  return CONTENTS_KEY.every((byte, index) => bytes[start + index] === byte);
}

function contentsBytes(signature) {
  const contents = signature.lookupMaybe(PDFName.of('Contents'), PDFHexString, PDFString);
  return contents ? contents.asBytes() : null;
}

function sameBytes(first, second) {
  if (!first || !second || first.length !== second.length) return false;
  return first.every((byte, index) => byte === second[index]);
}

// → { check, ranges: [[start, end], [start, end]], end (where the signed revision ends), contents }
// or { check } alone when the ranges cannot be used.
export function checkByteRange(bytes, signature) {
  const array = signature.lookupMaybe(PDFName.of('ByteRange'), PDFArray);
  const numbers = array?.asArray().map((item) => signature.context.lookupMaybe(item, PDFNumber)?.asNumber());
  if (!numbers || numbers.length !== 4 || !numbers.every((number) => Number.isSafeInteger(number) && number >= 0)) {
    return { check: check('byteRange', 'bad', 'byteRangeMissing') };
  }
  const [start, firstLength, secondStart, secondLength] = numbers;
  const byteRange = `[${numbers.join(' ')}]`;
  if (start !== 0) return { check: check('byteRange', 'bad', 'byteRangeNotFromStart', { start }) };
  const gapStart = firstLength;
  const end = secondStart + secondLength;
  if (firstLength === 0 || secondStart <= gapStart + 1) {
    return { check: check('byteRange', 'bad', 'byteRangeDisordered', { byteRange }) };
  }
  if (end > bytes.length)
    return { check: check('byteRange', 'bad', 'byteRangeOutsideFile', { end, length: bytes.length }) };
  const contents =
    bytes[gapStart] === 0x3c && bytes[secondStart - 1] === 0x3e ? hexBytes(bytes, gapStart + 1, secondStart - 1) : null;
  if (!contents || !followsContentsKey(bytes, gapStart) || !sameBytes(contents, contentsBytes(signature))) {
    return { check: check('byteRange', 'bad', 'byteRangeHoleNotContents', { from: gapStart, to: secondStart }) };
  }
  return {
    check: check('byteRange', 'good', 'byteRangeSound', { end }),
    ranges: [
      [0, gapStart],
      [secondStart, end],
    ],
    end,
    contents,
  };
}
