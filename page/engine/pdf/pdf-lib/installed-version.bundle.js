// The version of the pdf-lib that the bundler puts into the page.
export { version } from 'pdf-lib/package.json';
