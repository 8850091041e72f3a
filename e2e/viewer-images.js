// Pixels of the program's screenshots (PNG) and of pdftoppm's pages (PPM), and the comparison of
// two regions that forgives anti-aliasing but not a stamp drawn elsewhere or otherwise.
import { inflateSync } from 'node:zlib';

/** Decodes an 8-bit, non-interlaced RGB or RGBA PNG into { width, height, rgb(x, y) }. */
export function decodePng(bytes) {
  const buffer = Buffer.from(bytes);
  let at = 8;
  let header = null;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString('latin1', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        depth: body[8],
        colour: body[9],
        interlace: body[12],
      };
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  if (!header || header.depth !== 8 || header.interlace !== 0 || ![2, 6].includes(header.colour)) {
    throw new Error(`unsupported PNG: ${JSON.stringify(header)}`);
  }
  const channels = header.colour === 6 ? 4 : 3;
  const stride = header.width * channels;
  const raw = inflateSync(Buffer.concat(data));
  const pixels = Buffer.alloc(stride * header.height);
  for (let row = 0; row < header.height; row++) {
    const filter = raw[row * (stride + 1)];
    const line = raw.subarray(row * (stride + 1) + 1, (row + 1) * (stride + 1));
    const out = pixels.subarray(row * stride, (row + 1) * stride);
    const previous = row > 0 ? pixels.subarray((row - 1) * stride, row * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? out[i - channels] : 0;
      const up = previous[i];
      const upLeft = i >= channels ? previous[i - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      out[i] = (line[i] + predictor) & 0xff;
    }
  }
  return image(header.width, header.height, pixels, channels);
}

/** Decodes a binary PPM (P6, maximum 255), as pdftoppm writes it. */
export function decodePpm(bytes) {
  const buffer = Buffer.from(bytes);
  const fields = [];
  let at = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(buffer[at]))) at++;
    let start = at;
    while (!/\s/.test(String.fromCharCode(buffer[at]))) at++;
    fields.push(buffer.toString('latin1', start, at));
  }
  at++;
  const [magic, width, height, maximum] = fields;
  if (magic !== 'P6' || maximum !== '255') throw new Error(`unsupported PPM: ${fields.join(' ')}`);
  return image(Number(width), Number(height), buffer.subarray(at), 3);
}

function image(width, height, pixels, channels) {
  return {
    width,
    height,
    rgb(x, y) {
      const at = (y * width + x) * channels;
      return [pixels[at], pixels[at + 1], pixels[at + 2]];
    },
  };
}

/**
 * Compares a `width` × `height` region at (ax, ay) of `a` with the one at (bx, by) of `b`. Each
 * pixel of `a` is matched with the closest of the nine pixels around its place in `b`, which
 * forgives sub-pixel placement and anti-aliasing. `skip(x, y)` leaves out pixels of the region.
 * Answers the share of pixels further apart than `tolerance` in some channel, and the mean distance.
 */
export function compareRegions(a, [ax, ay], b, [bx, by], width, height, { tolerance = 60, skip = () => false } = {}) {
  let compared = 0;
  let different = 0;
  let total = 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (skip(x, y)) continue;
      const colour = a.rgb(ax + x, ay + y);
      let best = Infinity;
      for (let dy = -1; dy <= 1; dy++) {
        for (let dx = -1; dx <= 1; dx++) {
          const other = b.rgb(bx + x + dx, by + y + dy);
          best = Math.min(best, Math.max(...colour.map((value, channel) => Math.abs(value - other[channel]))));
        }
      }
      compared++;
      total += best;
      if (best > tolerance) different++;
    }
  }
  return { differentShare: different / compared, meanDistance: total / compared };
}
