// A cheap sign, before a PDF is read, that preparing it will keep it byte for byte: a signed PDF
// is only ever extended, and the newest signature's dictionary, with its byte range, sits in the
// file's last update. Only a hint for starting work early: what is shown and signed is decided
// by preparing the document, never by this.

const KEY = Array.from('/ByteRange', (character) => character.charCodeAt(0));
// The part of the file searched: the last update of a signed file, however large the file.
export const TAIL_BYTES = 1 << 20;

/** Whether the last TAIL_BYTES of `bytes` hold a signature's byte range key. */
export function endsSigned(bytes) {
  const last = bytes.length - KEY.length;
  for (let start = Math.max(0, bytes.length - TAIL_BYTES); start <= last; start += 1) {
    let at = 0;
    while (at < KEY.length && bytes[start + at] === KEY[at]) at += 1;
    if (at === KEY.length) return true;
  }
  return false;
}
