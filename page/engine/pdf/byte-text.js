// PDF syntax is read as text with one character per byte. The conversion goes
// in slices so that no single call receives more arguments than engines allow.
const SLICE_BYTES = 32768;

export function bytesToText(bytes) {
  const parts = [];
  for (let start = 0; start < bytes.length; start += SLICE_BYTES) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(start, start + SLICE_BYTES)));
  }
  return parts.join('');
}

export function textToBytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let index = 0; index < text.length; index += 1) bytes[index] = text.charCodeAt(index);
  return bytes;
}
