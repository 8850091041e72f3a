// Structure-aware mutations of real inputs for the engine's property tests, and the rule every
// reader of outside bytes must keep: refuse with its own error, quickly, and never with anything
// else escaping: a JavaScript fault (TypeError, RangeError and the like) from deep inside, or a
// failed assertion of the property itself.
//
//   VELLUMARK_FUZZ_RUNS=N     inputs per property (default: a short pass fit for every test run)
//   VELLUMARK_FUZZ_SEED=S     replays a run; a failure prints its seed and path
//   VELLUMARK_FUZZ_PATH=P     with the seed, replays one failing input

import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import fc from 'fast-check';
import { concatBytes } from '../bytes.js';
import { TimestampError } from '../cms/timestamp.js';
import { pdfLibErrors } from '../pdf/pdf-lib/index.js';

export const TIME_LIMIT_MS = 2000;
// What the heap may hold after an input, garbage collected (long runs pass --expose-gc), far above
// what the fixtures need: an input that makes a reader hoard memory shows up here.
export const HEAP_LIMIT_BYTES = 256 * 1024 * 1024;

// The engine refuses with plain errors carrying its message (so do node-forge's DER and
// certificate readers beneath it) or with a TimestampError, pdf-lib with its own error classes.
// Anything else, whatever its message, is a fault.
const PDF_LIB_ERRORS = pdfLibErrors();
export function isOwnError(error) {
  if (!(error instanceof Error) || error.message === '') return false;
  return (
    Object.getPrototypeOf(error) === Error.prototype ||
    error instanceof TimestampError ||
    PDF_LIB_ERRORS.some((kind) => error instanceof kind)
  );
}

export function fuzzParameters(defaultRuns) {
  const parameters = { numRuns: Number(process.env.VELLUMARK_FUZZ_RUNS ?? defaultRuns), endOnFailure: true };
  if (process.env.VELLUMARK_FUZZ_SEED !== undefined) parameters.seed = Number(process.env.VELLUMARK_FUZZ_SEED);
  if (process.env.VELLUMARK_FUZZ_PATH !== undefined) parameters.path = process.env.VELLUMARK_FUZZ_PATH;
  return parameters;
}

// Runs one input through a reader. Returns the value or the reader's own error; throws when the
// input made the reader fail the rule.
export async function withinRule(label, read) {
  const started = performance.now();
  let outcome;
  try {
    outcome = { value: await read() };
  } catch (error) {
    if (!isOwnError(error)) {
      throw new Error(`${label} escaped with ${error?.name}: ${error?.message}`, { cause: error });
    }
    outcome = { error };
  }
  const elapsed = performance.now() - started;
  if (elapsed > TIME_LIMIT_MS) throw new Error(`${label} took ${Math.round(elapsed)} ms`);
  let heap = process.memoryUsage().heapUsed;
  if (heap > HEAP_LIMIT_BYTES && globalThis.gc) {
    globalThis.gc();
    heap = process.memoryUsage().heapUsed;
  }
  if (heap > HEAP_LIMIT_BYTES) throw new Error(`${label} left the heap at ${heap} bytes`);
  return outcome;
}

// Tokens that steer a PDF reader into its other paths.
export const PDF_TOKENS = [
  'obj',
  'endobj',
  'stream\n',
  '\nendstream',
  'xref\n',
  'trailer',
  'startxref\n',
  '%%EOF\n',
  'R',
  '0 0 R',
  '1 0 R',
  '2 0 R',
  '99999 0 R',
  '<<',
  '>>',
  '[',
  ']',
  '(',
  ')',
  '<',
  '>',
  '/',
  '%',
  '\\',
  '-1',
  '4294967296',
  '1e308',
  '/Prev 0',
  '/Root',
  '/Pages',
  '/Kids []',
  '/Count -1',
  '/Type /Page',
  '/Type /Pages',
  '/Type /Catalog',
  '/Parent',
  '/XRefStm',
  '/Type /XRef',
  '/Type /ObjStm',
  '/N 1',
  '/First 0',
  '/W [1 2 1]',
  '/W [0 0 0]',
  '/Index [0 1]',
  '/Length 0',
  '/Filter /FlateDecode',
  '/DecodeParms << /Predictor 12 /Columns 4 >>',
  '/Size 0',
  '/AcroForm',
  '/Fields',
  '/FT /Sig',
  '/V',
  '/T (Firma1)',
  '/Annots',
  '/MediaBox',
  '/Contents',
  '/Resources',
  '/Encrypt',
  '/ByteRange',
  '/Rect',
  'null',
  'true',
  '0000000000 65535 f\r\n',
  '0000000009 00000 n\r\n',
].map((token) => Uint8Array.from(token, (character) => character.charCodeAt(0)));

// Tokens of DER: tags with short, long and indefinite lengths, common OIDs, and lengths past the end.
export const DER_TOKENS = [
  [0x30, 0x80],
  [0x30, 0x82, 0xff, 0xff],
  [0x30, 0x84, 0xff, 0xff, 0xff, 0xff],
  [0x02, 0x00],
  [0x02, 0x01, 0x00],
  [0x05, 0x00],
  [0x06, 0x00],
  [0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02],
  [0xa0, 0x00],
  [0xa3, 0x03, 0x30, 0x01, 0x00],
  [0x04, 0x81, 0x80],
  [0x03, 0x01, 0x08],
  [0x17, 0x00],
  [0x18, 0x0f],
  [0x1f, 0xff],
  [0x0c, 0x02, 0xc3, 0x28],
  [0x1e, 0x01, 0x00],
  [0x00, 0x00],
  [0x81, 0x00],
  [0xff],
].map((token) => Uint8Array.from(token));

function digitRuns(bytes) {
  const runs = [];
  for (let at = 0; at < bytes.length; at += 1) {
    if (bytes[at] < 0x30 || bytes[at] > 0x39) continue;
    const start = at;
    while (at < bytes.length && bytes[at] >= 0x30 && bytes[at] <= 0x39) at += 1;
    runs.push([start, at]);
  }
  return runs;
}

const NUMBERS = fc.oneof(
  fc.integer({ min: 0, max: 2000 }),
  fc.integer({ min: -5, max: 2 ** 33 }),
  fc.constantFrom(0, 1, 2, 65535, 2 ** 31 - 1, 2 ** 31, 2 ** 32, 2 ** 53, 1e21),
);

// One edit: flip, overwrite a number, truncate, delete, duplicate a slice elsewhere, or insert a
// token. Positions are fractions of the length, so any edit applies to any input.
// Where an edit applies, as a fraction of the length: spread evenly over the input, and now and
// then at its very ends (a double drawn from 0 to 1 alone lands there nearly every time).
const POSITION_STEPS = 2 ** 32;
const WHERE = fc.oneof(
  {
    arbitrary: fc.noBias(fc.integer({ min: 0, max: POSITION_STEPS - 1 })).map((step) => step / POSITION_STEPS),
    weight: 4,
  },
  { arbitrary: fc.double({ min: 0, max: 1, noNaN: true, maxExcluded: true }), weight: 1 },
);

function mutationOf(tokens) {
  const where = WHERE;
  return fc.oneof(
    fc.record({ kind: fc.constant('flip'), at: where, value: fc.integer({ min: 0, max: 255 }) }),
    fc.record({ kind: fc.constant('number'), at: where, value: NUMBERS }),
    fc.record({ kind: fc.constant('truncate'), at: where }),
    fc.record({ kind: fc.constant('delete'), at: where, length: fc.integer({ min: 1, max: 64 }) }),
    fc.record({ kind: fc.constant('splice'), from: where, length: fc.integer({ min: 1, max: 256 }), at: where }),
    fc.record({ kind: fc.constant('token'), at: where, token: fc.constantFrom(...tokens) }),
  );
}

export function applyMutation(bytes, mutation) {
  const at = Math.floor(mutation.at * bytes.length);
  switch (mutation.kind) {
    case 'flip': {
      const copy = Uint8Array.from(bytes);
      if (copy.length > 0) copy[at] = mutation.value;
      return copy;
    }
    case 'number': {
      const runs = digitRuns(bytes);
      if (runs.length === 0) return bytes;
      const [start, end] = runs[Math.floor(mutation.at * runs.length)];
      const text = Uint8Array.from(String(mutation.value), (character) => character.charCodeAt(0));
      return concatBytes(bytes.subarray(0, start), text, bytes.subarray(end));
    }
    case 'truncate':
      return bytes.slice(0, at);
    case 'delete':
      return concatBytes(bytes.subarray(0, at), bytes.subarray(at + mutation.length));
    case 'splice': {
      const from = Math.floor(mutation.from * bytes.length);
      return concatBytes(bytes.subarray(0, at), bytes.subarray(from, from + mutation.length), bytes.subarray(at));
    }
    case 'token':
      return concatBytes(bytes.subarray(0, at), mutation.token, bytes.subarray(at));
    default:
      throw new Error(`unknown mutation ${mutation.kind}`);
  }
}

// Inputs made from the given seeds by one to four edits each, and now and then raw bytes.
export function mutatedInputs(seeds, tokens) {
  const edited = fc
    .record({
      seed: fc.integer({ min: 0, max: seeds.length - 1 }),
      edits: fc.array(mutationOf(tokens), { minLength: 1, maxLength: 4 }),
    })
    .map(({ seed, edits }) => edits.reduce(applyMutation, seeds[seed]));
  return fc.oneof({ arbitrary: edited, weight: 9 }, { arbitrary: fc.uint8Array({ maxLength: 512 }), weight: 1 });
}

// Every input that once broke a target, kept beside the fuzz targets so the normal tests replay it.
export async function regressionInputs(target) {
  const folder = new URL(`../../../fuzz/regressions/${target}/`, import.meta.url);
  let names;
  try {
    names = await readdir(folder);
  } catch (error) {
    if (error.code === 'ENOENT') return [];
    throw error;
  }
  return Promise.all(
    names.sort().map(async (name) => ({ name, bytes: new Uint8Array(await readFile(join(folder.pathname, name))) })),
  );
}
