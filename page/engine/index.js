// The signing engine's entry points, for callers that run it directly (tests, benchmarks). The page
// reaches it through page/ui/engine.js, which runs it in a worker.
export { readCertificate } from './cms/certificate.js';
