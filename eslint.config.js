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
];
