// The program's accessibility, read as assistive technology reads it: the program runs with the
// accessibility bridge on, over a session bus and an accessibility bus of the test's own, and
// accessibility.py reads the web content's tree and its events from AT-SPI.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startSessionBus } from './harness.js';

const here = dirname(fileURLToPath(import.meta.url));
// Debian's interpreter, which has the GObject bindings, whatever else comes first on the path.
const PYTHON = '/usr/bin/python3';
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * A session bus whose accessibility bus, started on demand by at-spi-bus-launcher, has its
 * socket in a folder of its own rather than in the user's cache, where other runs would meet it.
 * `env` is what the program needs to publish its tree there.
 */
export async function startAccessibilityBuses() {
  const runtime = mkdtempSync(join(tmpdir(), 'vellumark-a11y-'));
  const { process: bus, address } = await startSessionBus({ XDG_RUNTIME_DIR: runtime, HOME: runtime });
  return {
    address,
    env: { DBUS_SESSION_BUS_ADDRESS: address, NO_AT_BRIDGE: undefined, GTK_A11Y: undefined },
    close() {
      try {
        // The accessibility bus and its registry were started by this bus, in its group.
        process.kill(-bus.pid, 'SIGKILL');
      } catch {
        // already gone
      }
      rmSync(runtime, { recursive: true, force: true });
    },
  };
}

/** Every node of a tree, depth first, each with the path of roles that leads to it. */
export function* nodesOf(node, trail = []) {
  yield { ...node, trail };
  for (const child of node.children ?? []) yield* nodesOf(child, [...trail, node.role]);
}

/**
 * Starts the reader on `buses`. `tree()` answers the web content's roots, `events` collects
 * every event as it arrives, and `waitForEvent(test)` waits for one that passes `test`.
 */
export async function readAccessibility(buses) {
  const child = spawn(PYTHON, [join(here, 'accessibility.py')], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: buses.address },
  });
  let errors = '';
  child.stderr.on('data', (chunk) => {
    errors += chunk;
  });
  const events = [];
  const waiting = new Map();
  let nextId = 1;
  let ready;
  const started = new Promise((resolve) => {
    ready = resolve;
  });
  createInterface({ input: child.stdout }).on('line', (line) => {
    const record = JSON.parse(line);
    if (record.ready) ready();
    else if ('event' in record) events.push(record);
    else waiting.get(record.id)?.(record);
  });
  const exited = once(child, 'exit').then(() => {
    throw new Error(`the accessibility reader stopped: ${errors}`);
  });
  exited.catch(() => {});
  await Promise.race([started, exited]);

  const request = async (op) => {
    const id = nextId++;
    const answer = new Promise((resolve) => waiting.set(id, resolve));
    child.stdin.write(`${JSON.stringify({ id, op })}\n`);
    const record = await Promise.race([answer, exited]);
    waiting.delete(id);
    if (record.error) throw new Error(`reading the accessibility tree failed: ${record.error}`);
    return record;
  };

  return {
    events,
    /** The roots of the web content's trees (one per web process). */
    async tree() {
      return (await request('tree')).roots;
    },
    /** Waits for an event that passes `test`, among those already in and those to come. */
    async waitForEvent(test, { timeout = 10000 } = {}) {
      const deadline = Date.now() + timeout;
      for (;;) {
        const found = events.find(test);
        if (found) return found;
        if (Date.now() > deadline) {
          const seen = events.map((event) => `${event.event} ${JSON.stringify(event.source)}`).join('\n');
          throw new Error(`no such accessibility event within ${timeout} ms; seen:\n${seen}`);
        }
        await sleep(50);
      }
    },
    async close() {
      if (child.exitCode === null) {
        child.stdin.end();
        child.kill();
      }
    },
  };
}
