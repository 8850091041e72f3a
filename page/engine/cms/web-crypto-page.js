// In the page, and in any bundle of the engine, globalThis.crypto is the browser's Web Crypto and
// nothing needs to be done: this module is empty. Node loads web-crypto-node.js in its place.
