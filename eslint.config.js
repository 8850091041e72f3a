// Lint rules for every script in the tree: the page runs in the web view, everything else (the
// page's tests and testing helpers, the build scripts, test data scripts, e2e, bench) in Node.
// Layout is Prettier's alone, so no rule here is about formatting.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build/', 'node_modules/'] },
  js.configs.recommended,
  {
    files: ['**/*.js', '**/*.mjs'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module', globals: globals.node },
  },
  {
    files: ['page/**/*.js'],
    ignores: ['page/**/*.test.js', 'page/**/testing/**'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['page/engine/worker/**/*.js'],
    languageOptions: { globals: globals.worker },
  },
  // pdf-lib's internals are reached, and pdf-lib patched, in one place only, which checks the
  // version they were written for.
  {
    files: ['**/*.js', '**/*.mjs'],
    ignores: ['page/engine/pdf/pdf-lib/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          paths: [
            {
              name: 'pdf-lib',
              importNames: [
                'BaseParser',
                'ByteStream',
                'CharCodes',
                'PDFObjectParser',
                'PDFObjectStreamParser',
                'PDFParser',
                'PDFXRefStreamParser',
              ],
              message: 'reach pdf-lib internals through page/engine/pdf/pdf-lib/index.js',
            },
          ],
          patterns: [
            {
              group: ['**/pdf-lib/*.js', '!**/pdf-lib/index.js'],
              message: 'import page/engine/pdf/pdf-lib/index.js, which checks the version first',
            },
          ],
        },
      ],
    },
  },
];
