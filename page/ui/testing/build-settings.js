// What the bundler writes into the page for a build with the default settings, for code that
// imports the page's modules directly in Node. Import it before them.
globalThis.VELLUMARK_WEBSITE_HOST ??= 'vellumark.app';
