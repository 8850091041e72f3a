import { decodePDFRawStream } from 'pdf-lib';

// Flate data of a few hundred kilobytes can inflate to hundreds of megabytes of one repeated byte,
// which then takes half a minute to scan. The structure streams the readers decode (object and
// cross-reference streams) hold PDF objects and numbers, which never compress nearly that well,
// so decoding stops at a generous multiple of the encoded size.
export const LARGEST_EXPANSION = 50;
const SMALLEST_ALLOWANCE = 1 << 20;

export function decodeBounded(stream, what) {
  const encoded = stream.getContentsSize();
  const limit = Math.max(SMALLEST_ALLOWANCE, encoded * LARGEST_EXPANSION);
  const decoded = decodePDFRawStream(stream).getBytes(limit + 1);
  if (decoded.length > limit) {
    throw new Error(`${what} of ${encoded} bytes decodes to more than ${limit} bytes`);
  }
  return decoded;
}
