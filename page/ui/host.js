// The page's side of the command channel: commands go to the host as requests to the command
// scheme, events come back through a function the host calls in this page.

const COMMANDS = 'ipc://localhost/';
const listeners = new Map();
let readySent = null;

/**
 * Calls a host command. `args` is an object of named arguments, or bytes (Uint8Array or
 * ArrayBuffer) for commands that take a raw body. Resolves with the JSON answer, or a Uint8Array
 * for raw answers; rejects with the host's failure text.
 */
export async function invoke(name, args = {}, { headers = {} } = {}) {
  const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
  let response;
  try {
    response = await fetch(COMMANDS + name, {
      method: 'POST',
      headers: {
        'Content-Type': raw ? 'application/octet-stream' : 'application/json',
        ...headers,
      },
      body: raw ? args : JSON.stringify(args),
    });
  } catch (error) {
    throw `the host did not answer the command ${name}: ${error.message ?? error}`;
  }
  if (!response.ok) throw await response.text();
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/octet-stream')) {
    return new Uint8Array(await response.arrayBuffer());
  }
  return response.json();
}

/**
 * Listens to a host event; returns a function that stops listening. The host holds events back
 * until the page has registered its first listener.
 */
export function listen(event, handler) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(handler);
  announceReady();
  return () => listeners.get(event)?.delete(handler);
}

/**
 * Listens to files being dragged over the window: the handler receives `{ type, position }`,
 * `type` being "enter", "over", "drop" or "leave" (a leave has no position). The web view
 * itself gives the page no drop or dragleave events once the host takes dropped files.
 */
export function onDragDrop(handler) {
  return listen('shell-drag', handler);
}

function deliver(event, payload) {
  for (const handler of listeners.get(event) ?? []) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`a listener of ${event} failed`, error);
    }
  }
}

// Listeners registered in the same turn are all in place before the host starts delivering.
function announceReady() {
  readySent ??= Promise.resolve().then(() => invoke('shell/ready'));
  return readySent;
}

globalThis.__vellumarkShell = Object.freeze({ deliver });
