// Writes the C++ source that carries the page's files, Brotli-compressed, inside the program,
// with the content-security-policy hashes of its scripts.
import { createHash } from 'node:crypto';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const [pageDir, outFile] = process.argv.slice(2);
const files = ['index.html', 'app.js', 'engine.worker.js', 'pdf.worker.min.js'];
const scripts = ['app.js', 'engine.worker.js', 'pdf.worker.min.js'];

let arrays = '';
let entries = '';
const hashes = [];
for (const [index, name] of files.entries()) {
  const bytes = await readFile(join(pageDir, name));
  const compressed = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  });
  const lines = [];
  for (let at = 0; at < compressed.length; at += 32) {
    lines.push(Array.from(compressed.subarray(at, at + 32), (b) => `${b}`).join(','));
  }
  arrays += `const std::uint8_t file${index}[] = {\n${lines.join(',\n')}};\n`;
  entries += `      {"${name}", {std::span<const std::uint8_t>(file${index}), ${bytes.length}}},\n`;
  if (scripts.includes(name)) {
    hashes.push(`"'sha256-${createHash('sha256').update(bytes).digest('base64')}'"`);
  }
}

const source = `// Generated from the page's build output; do not edit.
#include "host/embedded_assets.h"

#include <cstdint>

namespace embedded_assets {
namespace {
${arrays}}  // namespace

std::map<std::string, shell::EmbeddedAsset> files() {
  return {
${entries}  };
}

std::vector<std::string> script_hashes() { return {${hashes.join(', ')}}; }

}  // namespace embedded_assets
`;
await writeFile(outFile, source);
