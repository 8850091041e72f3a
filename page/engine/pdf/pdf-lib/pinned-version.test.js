import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { describe, test } from 'node:test';
import { PINNED_PDF_LIB_VERSION } from './index.js';

// The door to pdf-lib's internals opens only on the release its patches were written for. Each
// case loads it in a Node process of its own, where a resolve hook makes pdf-lib claim a version.

const javascript = (source) => `data:text/javascript,${encodeURIComponent(source)}`;

function loadWithVersion(version) {
  const hooks = `export async function resolve(specifier, context, next) {
    if (specifier !== '#pdf-lib-version') return next(specifier, context);
    return { url: ${JSON.stringify(javascript(`export const version = ${JSON.stringify(version)};`))}, shortCircuit: true };
  }`;
  const register = `import { register } from 'node:module'; register(${JSON.stringify(javascript(hooks))});`;
  return spawnSync(
    process.execPath,
    [
      '--import',
      javascript(register),
      '--input-type=module',
      '-e',
      `await import(${JSON.stringify(import.meta.resolve('./index.js'))});`,
    ],
    { encoding: 'utf8' },
  );
}

describe('the pdf-lib version check', () => {
  test('loads with the pinned version', () => {
    const { status, stderr } = loadWithVersion(PINNED_PDF_LIB_VERSION);
    assert.equal(status, 0, stderr);
  });

  for (const version of ['1.17.2', '1.16.0', '2.0.0']) {
    test(`refuses pdf-lib ${version}, saying what to check`, () => {
      const { status, stderr } = loadWithVersion(version);
      assert.notEqual(status, 0);
      assert.ok(
        stderr.includes(
          `pdf-lib ${version} is installed but the signing engine is written for pdf-lib ${PINNED_PDF_LIB_VERSION}: ` +
            'run npm ci, or check every patch in page/engine/pdf/pdf-lib/ against the new release',
        ),
        stderr,
      );
    });
  }
});
