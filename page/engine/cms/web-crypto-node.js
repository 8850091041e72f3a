// The engine takes Web Crypto from globalThis.crypto, where browsers and Node 19 on put it. Node 18
// (Debian 12's own) puts it there only when started with --experimental-global-webcrypto; this
// module, which Node loads in place of web-crypto-page.js (package.json "imports"), puts Node's own
// Web Crypto there, so that the tests, fuzz targets and benchmarks run with Node as it comes.
import { webcrypto } from 'node:crypto';

if (!globalThis.crypto?.subtle) {
  Object.defineProperty(globalThis, 'crypto', {
    value: webcrypto,
    configurable: true,
    enumerable: true,
    writable: true,
  });
}
