import { PDFStream } from 'pdf-lib';
import { bytesToText, textToBytes } from './byte-text.js';
import { canonicalForm, sameCanonicalForm, serialise } from './canonical-form.js';

const LARGEST_4_BYTE_OFFSET = 0xffffffff;
const XREF_STREAM_ENTRY_BYTES = 7;

// What the signed file holds before anything is added, so that only what
// changes is appended and earlier signatures keep covering the same bytes.
// A document whose objects are read on demand gives the forms it keeps as it
// reads them (openForUpdate's `formsAsRead`), which cover objects read later.
export function snapshotObjects(document, crossReference, formsAsRead) {
  const { context } = document;
  if (context.trailerInfo.Encrypt) throw new Error('the signed PDF is encrypted, which is not supported');
  // New objects are numbered from the newest /Size up, never taking a number
  // that the file lists as free.
  context.largestObjectNumber = Math.max(context.largestObjectNumber, crossReference.size - 1);
  let forms = formsAsRead;
  if (forms === undefined) {
    forms = new Map();
    for (const [ref, object] of context.enumerateIndirectObjects()) forms.set(ref, canonicalForm(object));
  }
  return {
    offset: crossReference.offset,
    usesXrefStream: crossReference.usesXrefStream,
    size: crossReference.size,
    forms,
  };
}

// Runs of consecutive object numbers, as cross-reference subsections list them.
export function groupSubsections(entries) {
  const runs = [];
  for (const entry of entries) {
    const run = runs[runs.length - 1];
    if (run && entry.number === run.first + run.entries.length) run.entries.push(entry);
    else runs.push({ first: entry.number, entries: [entry] });
  }
  return runs;
}

class ByteWriter {
  constructor(start) {
    this.start = start;
    this.length = 0;
    this.chunks = [];
  }

  get offset() {
    return this.start + this.length;
  }

  write(chunk) {
    const bytes = typeof chunk === 'string' ? textToBytes(chunk) : chunk;
    this.chunks.push(bytes);
    this.length += bytes.length;
  }

  joinedAfter(prefix) {
    const result = new Uint8Array(prefix.length + this.length);
    result.set(prefix, 0);
    let position = prefix.length;
    for (const chunk of this.chunks) {
      result.set(chunk, position);
      position += chunk.length;
    }
    return result;
  }
}

const textOf = (object) => bytesToText(serialise(object));

function trailerEntries(context, previous) {
  const { Root, Info, ID } = context.trailerInfo;
  const entries = [`/Root ${textOf(Root)}`];
  if (Info) entries.push(`/Info ${textOf(Info)}`);
  if (ID) entries.push(`/ID ${textOf(ID)}`);
  entries.push(`/Prev ${previous}`);
  return entries.join(' ');
}

function writeXrefStream(writer, entries, snapshot, trailer, streamNumber) {
  const xrefOffset = writer.offset;
  if (xrefOffset > LARGEST_4_BYTE_OFFSET) {
    throw new Error(`the signed PDF is ${xrefOffset} bytes, too large for 4-byte offsets`);
  }
  const all = [...entries, { number: streamNumber, generation: 0, offset: xrefOffset }];
  const data = new Uint8Array(all.length * XREF_STREAM_ENTRY_BYTES);
  const view = new DataView(data.buffer);
  all.forEach((entry, index) => {
    const position = index * XREF_STREAM_ENTRY_BYTES;
    view.setUint8(position, 1);
    view.setUint32(position + 1, entry.offset);
    view.setUint16(position + 5, entry.generation);
  });
  const runs = groupSubsections(all)
    .map((run) => `${run.first} ${run.entries.length}`)
    .join(' ');
  const size = Math.max(snapshot.size, streamNumber + 1);
  writer.write(
    `${streamNumber} 0 obj\n<< /Type /XRef /Size ${size} /Index [${runs}] /W [1 4 2] ${trailer} ` +
      `/Length ${data.length} >>\nstream\n`,
  );
  writer.write(data);
  writer.write(`\nendstream\nendobj\nstartxref\n${xrefOffset}\n%%EOF\n`);
}

function writeXrefTable(writer, entries, snapshot, trailer, largestObjectNumber) {
  const xrefOffset = writer.offset;
  const lines = ['xref\n'];
  for (const run of groupSubsections(entries)) {
    lines.push(`${run.first} ${run.entries.length}\n`);
    for (const entry of run.entries) {
      lines.push(`${String(entry.offset).padStart(10, '0')} ${String(entry.generation).padStart(5, '0')} n\r\n`);
    }
  }
  const size = Math.max(snapshot.size, largestObjectNumber + 1);
  lines.push(`trailer\n<< /Size ${size} ${trailer} >>\nstartxref\n${xrefOffset}\n%%EOF\n`);
  writer.write(lines.join(''));
}

// Appends the new and changed objects and a cross-reference section of the
// same kind as the file's newest one; the input bytes stay as they are.
export function writeIncrementalUpdate(bytes, document, snapshot) {
  const { context } = document;
  const changed = [];
  for (const [ref, object] of context.enumerateIndirectObjects()) {
    const before = snapshot.forms.get(ref);
    if (before && sameCanonicalForm(before, canonicalForm(object))) continue;
    if (before && object instanceof PDFStream) {
      throw new Error(`signing would rewrite stream ${ref} of the signed PDF`);
    }
    changed.push([ref, object]);
  }

  const writer = new ByteWriter(bytes.length);
  writer.write('\n');
  const entries = [];
  for (const [ref, object] of changed) {
    entries.push({ number: ref.objectNumber, generation: ref.generationNumber, offset: writer.offset });
    writer.write(`${ref.objectNumber} ${ref.generationNumber} obj\n`);
    writer.write(serialise(object));
    writer.write('\nendobj\n');
  }

  const trailer = trailerEntries(context, snapshot.offset);
  if (snapshot.usesXrefStream) {
    writeXrefStream(writer, entries, snapshot, trailer, context.largestObjectNumber + 1);
  } else {
    writeXrefTable(writer, entries, snapshot, trailer, context.largestObjectNumber);
  }
  return writer.joinedAfter(bytes);
}
