import { createRequire } from 'node:module';

// The version of the pdf-lib that Node resolves for the engine.
export const { version } = createRequire(import.meta.url)('pdf-lib/package.json');
