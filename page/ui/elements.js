// The elements the page's script drives, looked up once at start-up.

export const elementIds = [
  'banner',
  'announcer',
  'viewer',
  'empty',
  'open-empty',
  'pages',
  'zoom-bar',
  'zoom',
  'zoom-in',
  'zoom-out',
  'step-certificate',
  'certificate-summary',
  'change-certificate',
  'certificate',
  'certificate-info',
  'certificate-more',
  'certificate-details',
  'preview',
  'install-guide',
  'use-certificate',
  'step-document',
  'document-summary',
  'open-again',
  'document-name',
  'open-step',
  'signatures-section',
  'signatures-status',
  'signatures',
  'long-term-saved',
  'step-place',
  'place-summary',
  'placed',
  'step-sign',
  'hint',
  'long-term-choice',
  'long-term',
  'sign',
  'signed',
  'signed-actions',
  'open-signed',
  'reveal-signed',
  'version',
  'website',
  'update',
  'update-text',
  'update-later',
  'update-download',
];

const camelCase = (id) => id.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());

/**
 * One record of elements named after their identifiers in lower camel case
 * ("open-empty" → `openEmpty`), plus `steps`, the four step items in order.
 * A missing element means the markup and the script disagree, so it fails at once.
 */
export function findElements(document) {
  const elements = {};
  for (const id of elementIds) {
    const element = document.getElementById(id);
    if (!element) throw new Error(`no element #${id} in the page`);
    elements[camelCase(id)] = element;
  }
  elements.steps = [elements.stepCertificate, elements.stepDocument, elements.stepPlace, elements.stepSign];
  return elements;
}
