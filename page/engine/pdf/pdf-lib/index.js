// The engine's only door to pdf-lib's internals. The engine patches pdf-lib in place (faster steps,
// bounds on what hostile files may cost) and drives its parser and loader below their public
// interface; all of that is written against one release, read line by line. A different release
// may rename or change any of it and make the fast paths quietly fall back or write differently,
// so this module refuses to load with any other.
import * as pdfLib from 'pdf-lib';
import { version } from '#pdf-lib-version';
import { loadingBounds } from './loading.js';
import { speedups } from './speedups.js';

export const PINNED_PDF_LIB_VERSION = '1.17.1';

if (version !== PINNED_PDF_LIB_VERSION) {
  throw new Error(
    `pdf-lib ${version} is installed but the signing engine is written for pdf-lib ${PINNED_PDF_LIB_VERSION}: ` +
      `run npm ci, or check every patch in page/engine/pdf/pdf-lib/ against the new release's sources ` +
      `before pinning it in package.json and in page/engine/pdf/pdf-lib/index.js`,
  );
}

const patches = [...speedups(), ...loadingBounds()].map(([owner, member, replacement]) => ({
  owner,
  member,
  original: owner[member],
  replacement,
}));

function install(patched) {
  for (const { owner, member, original, replacement } of patches) owner[member] = patched ? replacement : original;
}

install(true);

// Runs `work` on pdf-lib as released, every patch taken out, so that tests can compare the two.
// Nothing else may run meanwhile.
export async function withPdfLibAsReleased(work) {
  install(false);
  try {
    return await work();
  } finally {
    install(true);
  }
}

// The error classes pdf-lib throws its own refusals with.
export function pdfLibErrors() {
  return Object.values(pdfLib).filter((value) => typeof value === 'function' && value.prototype instanceof Error);
}

export { loadFrontToBack, moveStreamData } from './loading.js';
export { loadedFromObjectStream, loadedFromOffset } from './load-origins.js';
export { PositionedParser } from './positioned-parser.js';
