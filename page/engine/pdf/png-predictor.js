import { PDFDict, PDFName, PDFNumber } from 'pdf-lib';

export function paeth(left, up, upLeft) {
  const estimate = left + up - upLeft;
  const toLeft = Math.abs(estimate - left);
  const toUp = Math.abs(estimate - up);
  const toUpLeft = Math.abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return left;
  if (toUp <= toUpLeft) return up;
  return upLeft;
}

function numberParameter(parameters, key, fallback) {
  const value = parameters?.lookupMaybe(PDFName.of(key), PDFNumber);
  return value ? value.asNumber() : fallback;
}

// Undoes the PNG row filters of a cross-reference stream. Each byte counts as
// one pixel, so /Colors and /BitsPerComponent do not matter here.
export function undoPngPredictor(data, dictionary, entryWidth, offset) {
  const parameters = dictionary.lookupMaybe(PDFName.of('DecodeParms'), PDFDict);
  const predictor = numberParameter(parameters, 'Predictor', 1);
  if (predictor === 1) return data;
  if (!(predictor >= 10)) {
    throw new Error(
      `the cross-reference stream at byte ${offset} uses /Predictor ${predictor}, which is not supported`,
    );
  }
  const columns = numberParameter(parameters, 'Columns', 1);
  if (columns !== entryWidth) {
    throw new Error(
      `the cross-reference stream at byte ${offset} has /Columns ${columns} for ${entryWidth}-byte entries`,
    );
  }
  const outputLength = Math.floor((data.length * columns) / (columns + 1));
  if (outputLength % columns !== 0) {
    throw new Error(`the cross-reference stream at byte ${offset} is not a whole number of rows`);
  }
  const rows = Math.floor(data.length / (columns + 1));
  const output = new Uint8Array(rows * columns);
  for (let row = 0; row < rows; row += 1) {
    const input = row * (columns + 1);
    const filter = data[input];
    if (filter > 4) {
      throw new Error(`the cross-reference stream at byte ${offset} uses PNG filter ${filter} in row ${row}`);
    }
    const start = row * columns;
    for (let column = 0; column < columns; column += 1) {
      const raw = data[input + 1 + column];
      const left = column > 0 ? output[start + column - 1] : 0;
      const up = row > 0 ? output[start - columns + column] : 0;
      const upLeft = row > 0 && column > 0 ? output[start - columns + column - 1] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = Math.floor((left + up) / 2);
      else if (filter === 4) predicted = paeth(left, up, upLeft);
      output[start + column] = (raw + predicted) & 0xff;
    }
  }
  return output;
}
