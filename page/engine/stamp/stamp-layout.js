// The visible stamp's layout, shared by the PDF appearance and the on-screen
// preview so that both show the same lines at the same sizes. Pure: it knows
// nothing of PDF objects or canvases, only of a text-width function.

const INSET_FACTOR = 0.08;
const LINE_HEIGHT = 1.15;
const BASELINE = 0.8;
const MINIMUM_FONT_SIZE = 2;
const BISECTION_STEPS = 20;
const EMBLEM_ASPECT = 1.8;
const EMBLEM_HEIGHT = 0.85;
const EMBLEM_WIDTH_SHARE = 0.9;
const EMBLEM_LINE_WIDTH = 0.045;

export const stampColors = Object.freeze({
  text: Object.freeze({ red: 0, green: 0, blue: 0 }),
  border: Object.freeze({ red: 0.7, green: 0.7, blue: 0.7 }),
  mark: Object.freeze({ red: 0.8, green: 0.86, blue: 0.96 }),
});

// A pen nib drawing a stroke, in units of the emblem's height. Each subpath is
// a start point and segments: one point draws a line, three a cubic curve.
const EMBLEM = [
  {
    start: [0.26, 0.253],
    segments: [
      [
        [0.297, 0.402],
        [0.31, 0.57],
        [0.374, 0.678],
      ],
      [[0.654, 0.935]],
      [[0.826, 0.8]],
      [[0.645, 0.467]],
      [
        [0.556, 0.378],
        [0.396, 0.325],
        [0.26, 0.253],
      ],
    ],
  },
  { start: [0.26, 0.253], segments: [[[0.471, 0.523]]] },
  {
    start: [0.482, 0.594],
    segments: [
      [
        [0.508, 0.628],
        [0.564, 0.584],
        [0.537, 0.551],
      ],
      [
        [0.511, 0.517],
        [0.456, 0.56],
        [0.482, 0.594],
      ],
    ],
  },
  {
    start: [0.26, 0.253],
    segments: [
      [
        [0.75, -0.02],
        [1.15, 0.02],
        [1.72, 0.2],
      ],
    ],
  },
];

export function drawEmblem(mark, { moveTo, lineTo, curveTo, stroke }) {
  const x = (point) => mark.x + point[0] * mark.scale;
  const y = (point) => mark.y + point[1] * mark.scale;
  for (const { start, segments } of EMBLEM) {
    moveTo(x(start), y(start));
    for (const points of segments) {
      if (points.length === 1) lineTo(x(points[0]), y(points[0]));
      else curveTo(x(points[0]), y(points[0]), x(points[1]), y(points[1]), x(points[2]), y(points[2]));
    }
    stroke();
  }
}

const twoDigits = (value) => String(value).padStart(2, '0');

// Local time, with the offset from UTC written the way PDF dates write it.
export function formatStampDate(instant) {
  const date = new Date(instant);
  const ahead = -date.getTimezoneOffset();
  const sign = ahead >= 0 ? '+' : '-';
  const offset = Math.abs(ahead);
  return (
    `${String(date.getFullYear()).padStart(4, '0')}.${twoDigits(date.getMonth() + 1)}.${twoDigits(date.getDate())} ` +
    `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}:${twoDigits(date.getSeconds())} ` +
    `${sign}${twoDigits(Math.floor(offset / 60))}'${twoDigits(offset % 60)}'`
  );
}

// Splits at every space, but keeps a lone hyphen with the name before it and a
// signed number (a time-zone offset) with the word before it.
export function splitWords(text) {
  const words = [];
  for (const piece of text.split(' ')) {
    if (words.length > 0 && (piece === '-' || /^[+-][0-9]/.test(piece))) {
      words[words.length - 1] += ` ${piece}`;
    } else {
      words.push(piece);
    }
  }
  return words;
}

// Greedy wrapping, every paragraph on lines of its own. Gives null when a word
// does not fit the column at this size.
export function wrapParagraphs(paragraphs, size, columnWidth, measure) {
  const lines = [];
  for (const paragraph of paragraphs) {
    let line = '';
    for (const word of splitWords(paragraph)) {
      const candidate = line === '' ? word : `${line} ${word}`;
      if (measure(candidate) * size <= columnWidth) {
        line = candidate;
      } else if (line === '' || measure(word) * size > columnWidth) {
        return null;
      } else {
        lines.push(line);
        line = word;
      }
    }
    lines.push(line);
  }
  return lines;
}

// The largest font size, found by bisection, at which the paragraphs wrap into
// the column.
export function fitColumn(paragraphs, columnWidth, columnHeight, measure) {
  const fits = (lines, size) => lines !== null && lines.length * size * LINE_HEIGHT <= columnHeight;
  let lines = wrapParagraphs(paragraphs, MINIMUM_FONT_SIZE, columnWidth, measure);
  if (!fits(lines, MINIMUM_FONT_SIZE)) {
    throw new Error(
      `a ${columnWidth.toFixed(1)} x ${columnHeight.toFixed(1)} pt column is too small for the signature text`,
    );
  }
  let low = MINIMUM_FONT_SIZE;
  let high = columnHeight;
  for (let step = 0; step < BISECTION_STEPS; step += 1) {
    const middle = (low + high) / 2;
    const wrapped = wrapParagraphs(paragraphs, middle, columnWidth, measure);
    if (fits(wrapped, middle)) {
      low = middle;
      lines = wrapped;
    } else {
      high = middle;
    }
  }
  return { size: low, lines };
}

// Baselines of a block of lines centred vertically on the whole stamp.
export function placeLines(size, lines, x, height) {
  const top = (height + lines.length * size * LINE_HEIGHT) / 2;
  return lines.map((text, index) => ({ text, size, x, y: top - size * (BASELINE + LINE_HEIGHT * index) }));
}

export function layoutStamp(name, date, width, height, measure) {
  const inset = INSET_FACTOR * Math.min(width, height);
  const columnWidth = (width - 3 * inset) / 2;
  const columnHeight = height - 2 * inset;
  const left = fitColumn([name], columnWidth, columnHeight, measure);
  const right = fitColumn(
    ['Firmado digitalmente por', name, `Fecha: ${formatStampDate(date)}`],
    columnWidth,
    columnHeight,
    measure,
  );
  const scale = Math.min(EMBLEM_HEIGHT * height, (EMBLEM_WIDTH_SHARE * width) / EMBLEM_ASPECT);
  return {
    lines: [
      ...placeLines(left.size, left.lines, inset, height),
      ...placeLines(right.size, right.lines, 2 * inset + columnWidth, height),
    ],
    mark: {
      x: (width - EMBLEM_ASPECT * scale) / 2,
      y: (height - scale) / 2,
      scale,
      lineWidth: EMBLEM_LINE_WIDTH * scale,
    },
  };
}
