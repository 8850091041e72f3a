import pako from 'pako';

// Writes PDF files byte by byte, the way no well-behaved library would: for
// tests that need exact control over cross-reference tables and streams,
// hybrid files, loops and objects appended after the end.

const encoder = (text) => Uint8Array.from(text, (character) => character.charCodeAt(0));

export class RawPdfWriter {
  constructor(header = '%PDF-1.7\n%\xe2\xe3\xcf\xd3\n') {
    this.chunks = [];
    this.length = 0;
    this.offsets = new Map();
    this.text(header);
  }

  get offset() {
    return this.length;
  }

  text(text) {
    return this.raw(encoder(text));
  }

  raw(bytes) {
    const offset = this.length;
    this.chunks.push(bytes);
    this.length += bytes.length;
    return offset;
  }

  object(number, body, generation = 0) {
    const offset = this.text(`${number} ${generation} obj\n${body}\nendobj\n`);
    this.offsets.set(number, offset);
    return offset;
  }

  // A stream object; /Length is added after the given dictionary entries.
  stream(number, entries, data, generation = 0) {
    const offset = this.text(`${number} ${generation} obj\n<< ${entries} /Length ${data.length} >>\nstream\n`);
    this.raw(data);
    this.text('\nendstream\nendobj\n');
    this.offsets.set(number, offset);
    return offset;
  }

  table(subsections, trailer) {
    return this.text(tableText(subsections, trailer));
  }

  startxref(offset) {
    this.text(`startxref\n${offset}\n%%EOF\n`);
  }

  bytes() {
    const bytes = new Uint8Array(this.length);
    let position = 0;
    for (const chunk of this.chunks) {
      bytes.set(chunk, position);
      position += chunk.length;
    }
    return bytes;
  }
}

// A classic cross-reference table with its trailer.
// subsections: [[first, [[offset, generation, 'n' | 'f'], ...]], ...]
export function tableText(subsections, trailer) {
  let text = 'xref\n';
  for (const [first, lines] of subsections) {
    text += `${first} ${lines.length}\n`;
    for (const [offset, generation, kind] of lines) {
      text += `${String(offset).padStart(10, '0')} ${String(generation).padStart(5, '0')} ${kind}\r\n`;
    }
  }
  return `${text}trailer\n${trailer}\n`;
}

// Cross-reference stream rows, each field big-endian in its width.
export function xrefRows(rows, widths) {
  const width = widths.reduce((sum, value) => sum + value, 0);
  const data = new Uint8Array(rows.length * width);
  rows.forEach((fields, row) => {
    let position = row * width;
    fields.forEach((value, field) => {
      for (let byte = widths[field] - 1; byte >= 0; byte -= 1) {
        data[position + byte] = value % 256;
        value = Math.floor(value / 256);
      }
      position += widths[field];
    });
  });
  return data;
}

function paeth(left, up, upLeft) {
  const estimate = left + up - upLeft;
  const [a, b, c] = [left, up, upLeft].map((value) => Math.abs(estimate - value));
  if (a <= b && a <= c) return left;
  return b <= c ? up : upLeft;
}

// Applies PNG row filters (one filter type per row) to rows of `columns`
// bytes, the encoder's side of what a cross-reference reader undoes.
export function pngPredict(data, columns, filters) {
  const rows = data.length / columns;
  const output = new Uint8Array(rows * (columns + 1));
  for (let row = 0; row < rows; row += 1) {
    const filter = filters[row % filters.length];
    output[row * (columns + 1)] = filter;
    for (let column = 0; column < columns; column += 1) {
      const at = (r, c) => (r >= 0 && c >= 0 ? data[r * columns + c] : 0);
      const left = at(row, column - 1);
      const up = at(row - 1, column);
      const upLeft = at(row - 1, column - 1);
      const predicted = [0, left, up, Math.floor((left + up) / 2), paeth(left, up, upLeft)][filter] ?? 0;
      output[row * (columns + 1) + 1 + column] = (data[row * columns + column] - predicted) & 0xff;
    }
  }
  return output;
}

export const deflate = (bytes) => pako.deflate(bytes);

// The data of an object stream holding `objects` (their texts), numbered from
// `first` on, and the /N and /First entries that go with it.
export function objectStreamData(first, objects) {
  let header = '';
  let body = '';
  objects.forEach((object, index) => {
    header += `${first + index} ${body.length} `;
    body += `${object}\n`;
  });
  return { entries: `/N ${objects.length} /First ${header.length}`, data: encoder(header + body) };
}

// The three objects of a one-page document: catalog 1, page tree 2, page 3.
export function writeOnePageDocument(writer, pageExtras = '') {
  writer.object(1, '<< /Type /Catalog /Pages 2 0 R >>');
  writer.object(2, '<< /Type /Pages /Kids [3 0 R] /Count 1 >>');
  writer.object(3, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]${pageExtras} >>`);
}

// Table lines for objects 0..count-1 taken from the writer's recorded offsets.
export function tableLines(writer, count) {
  const lines = [[0, 65535, 'f']];
  for (let number = 1; number < count; number += 1) {
    lines.push(writer.offsets.has(number) ? [writer.offsets.get(number), 0, 'n'] : [0, 0, 'f']);
  }
  return lines;
}
