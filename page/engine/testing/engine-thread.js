// The engine's worker as a Node worker thread, for the engine client's tests: serves the engine on
// the port it is given, or fails as it loads when told to.
import { workerData } from 'node:worker_threads';
import { serveEngine } from '../worker/engine-worker.js';

if (workerData.failAtLoad) throw new Error(workerData.failAtLoad);
serveEngine(workerData.port);
