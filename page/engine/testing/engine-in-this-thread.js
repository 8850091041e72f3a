// The engine served in the test's own thread behind a message channel, started the way the page
// starts its worker: for createEngineClient, which takes a function that starts an engine.
import { MessageChannel } from 'node:worker_threads';
import { serveEngine } from '../worker/engine-worker.js';

/** Gives { startEngine, close }: each start serves a new engine; close ends every channel made. */
export function engineInThisThread() {
  const channels = [];
  const startEngine = () => {
    const channel = new MessageChannel();
    channels.push(channel);
    serveEngine(channel.port2);
    return {
      port: channel.port1,
      ready: Promise.resolve(),
      stopped: new Promise(() => {}),
      stop: () => channel.port1.close(),
    };
  };
  return { startEngine, close: () => channels.forEach((channel) => channel.port1.close()) };
}
