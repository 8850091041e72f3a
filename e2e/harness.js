// Drives the real program under a virtual display through WebKit's WebDriver, for end-to-end
// tests. One `launch` gives a session on the program's main web view; `close` ends the program,
// the driver and the display, whatever state they are in.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:net';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const programPath = process.env.VELLUMARK_BINARY ?? join(root, 'build', 'debug', 'host', 'vellumark');

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** The version the program under test was built as: its build folder's project version. */
export function buildVersion() {
  const cache = readFileSync(join(dirname(programPath), '..', 'CMakeCache.txt'), 'utf8');
  const version = /^CMAKE_PROJECT_VERSION:STATIC=(.+)$/m.exec(cache)?.[1];
  if (!version) throw new Error(`no project version in the build of ${programPath}`);
  return version;
}

/**
 * A page function for `session.evaluate` that calls a host command the way the page does:
 * `body` is an array of bytes for a raw body, otherwise JSON text. Answers what the page got.
 */
export const callCommand = `async (name, body = '{}', headers = {}) => {
  const raw = Array.isArray(body);
  const response = await fetch('ipc://localhost/' + name, {
    method: 'POST',
    headers: { 'Content-Type': raw ? 'application/octet-stream' : 'application/json', ...headers },
    body: raw ? new Uint8Array(body) : body,
  });
  const received = new Uint8Array(await response.arrayBuffer());
  return {
    status: response.status,
    type: response.headers.get('Content-Type'),
    bytes: Array.from(received),
    text: new TextDecoder().decode(received),
  };
}`;

export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

export function startGroup(command, args, options = {}) {
  // Each helper process leads its own group so that cleanup reaches its children too.
  const child = spawn(command, args, { detached: true, stdio: ['ignore', 'ignore', 'pipe'], ...options });
  child.stderrText = '';
  child.stderr?.on('data', (chunk) => {
    child.stderrText += chunk;
  });
  return child;
}

export function killGroup(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // already gone
  }
}

export async function startDisplay(width, height) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    detached: true,
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let text = '';
  for await (const chunk of xvfb.stdio[3]) {
    text += chunk;
    if (text.includes('\n')) break;
  }
  const number = text.trim();
  if (!/^\d+$/.test(number)) throw new Error(`Xvfb did not start: ${text}`);
  return { process: xvfb, display: `:${number}` };
}

// A session bus of the launch's own: without one, GTK and the accessibility bridge start
// daemons that outlive the program. `env` joins the daemon's environment.
export async function startSessionBus(env = {}) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    detached: true,
    stdio: ['ignore', 'pipe', 'ignore'],
    env: { ...process.env, ...env },
  });
  let text = '';
  for await (const chunk of bus.stdout) {
    text += chunk;
    if (text.includes('\n')) break;
  }
  const address = text.trim();
  if (!address.startsWith('unix:')) throw new Error(`the session bus did not start: ${text}`);
  return { process: bus, address };
}

/** Asks the WebDriver at `base` for a new session on `program`, started with `args`. */
export async function requestSession(base, args, program = programPath) {
  const response = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...args] } },
      },
    }),
  });
  const created = await response.json();
  if (!response.ok) throw new Error(`${created.value?.error}: ${created.value?.message}`);
  return new WebDriverSession(base, created.value.sessionId);
}

export class WebDriverSession {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      throw new Error(`${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`);
    }
    return answer.value;
  }

  /** Runs a function body in the page; `arguments` holds `args`. */
  executeScript(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  /** Runs a function body whose last argument is the callback that ends it. */
  executeAsyncScript(script, ...args) {
    return this.command('POST', '/execute/async', { script, args });
  }

  /** Awaits a promise built by `expression` in the page; resolves with its value. */
  async evaluate(expression, ...args) {
    const outcome = await this.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${expression})(...Array.from(arguments).slice(0, -1)))
         .then((value) => done({ value }), (error) => done({ error: String(error?.message ?? error) }));`,
      ...args,
    );
    if (outcome && 'error' in outcome) throw new Error(outcome.error);
    return outcome?.value;
  }

  title() {
    return this.command('GET', '/title');
  }

  url() {
    return this.command('GET', '/url');
  }

  navigate(url) {
    return this.command('POST', '/url', { url });
  }

  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  setTimeouts(timeouts) {
    return this.command('POST', '/timeouts', timeouts);
  }

  /** Polls `expression` in the page until it is truthy. */
  async waitFor(expression, { timeout = 15000, interval = 100 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const value = await this.executeScript(`return (${expression});`);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
      await sleep(interval);
    }
  }
}

/**
 * Starts a virtual display, the WebDriver and the program. `env` is added to the program's
 * environment (e.g. LANG), `args` to its arguments; `width` and `height` set the screen size;
 * `program` picks another build of the program, as a benchmark comparing two builds does.
 */
export async function launch({ env = {}, width = 1366, height = 768, args = [], program = programPath } = {}) {
  if (!existsSync(program)) throw new Error(`build the program first: ${program} is missing`);
  const started = {};
  try {
    started.display = await startDisplay(width, height);
    started.bus = await startSessionBus();
    const port = await freePort();
    started.driver = startGroup('WebKitWebDriver', [`--port=${port}`, '--host=local'], {
      env: {
        ...process.env,
        DISPLAY: started.display.display,
        GSK_RENDERER: 'cairo',
        GDK_BACKEND: 'x11',
        NO_AT_BRIDGE: '1',
        GTK_A11Y: 'none',
        DBUS_SESSION_BUS_ADDRESS: started.bus.address,
        VELLUMARK_NO_STATS: '1',
        ...env,
      },
    });
    const base = `http://127.0.0.1:${port}`;
    let session;
    for (let attempt = 0; ; attempt++) {
      try {
        session = await requestSession(base, args, program);
        break;
      } catch (error) {
        if (attempt > 100 || started.driver.exitCode !== null) {
          throw new Error(`the WebDriver session did not start: ${error.message}\n${started.driver.stderrText}`);
        }
        await sleep(100);
      }
    }
    await session.setTimeouts({ script: 30000 });
    await session.waitFor(`document.readyState === 'complete'`);
    const { display } = started.display;
    const xdotool = (...args) =>
      execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } })
        .toString()
        .trim();
    return {
      session,
      display,
      /** Runs xdotool on the program's display; answers its output, trimmed. */
      xdotool,
      /** A window's place and size on the display, as xdotool gives them: { X, Y, WIDTH, HEIGHT, … }. */
      windowGeometry(window) {
        return Object.fromEntries(
          xdotool('getwindowgeometry', '--shell', window)
            .split('\n')
            .map((line) => line.split('='))
            .map(([key, value]) => [key, Number(value)]),
        );
      },
      /**
       * Presses the primary button at `start` and drags to `end` in small steps, as a hand does (a
       * first short wiggle starts the drag), without releasing.
       */
      async dragWithoutRelease(start, end) {
        xdotool('mousemove', String(start[0]), String(start[1]));
        xdotool('mousedown', '1');
        for (let step = 1; step <= 10; step++) {
          await sleep(30);
          xdotool('mousemove', String(start[0] + step * 4), String(start[1] + step * 4));
        }
        for (let step = 1; step <= 10; step++) {
          await sleep(50);
          const x = start[0] + ((end[0] - start[0]) * step) / 10;
          const y = start[1] + ((end[1] - start[1]) * step) / 10;
          xdotool('mousemove', String(Math.round(x)), String(Math.round(y)));
        }
      },
      /**
       * The display's visible windows. A search can fail when a window vanishes while it runs, so
       * it is tried again: an empty answer would make every window, the root included, look new.
       */
      visibleWindows() {
        for (let attempt = 0; ; attempt++) {
          try {
            return xdotool('search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean);
          } catch (error) {
            if (attempt === 5) throw error;
          }
        }
      },
      async close() {
        await fetch(`${base}/session/${session.id}`, { method: 'DELETE' }).catch(() => {});
        killGroup(started.driver);
        killGroup(started.bus.process);
        killGroup(started.display.process);
      },
    };
  } catch (error) {
    killGroup(started.driver);
    killGroup(started.bus?.process);
    killGroup(started.display?.process);
    throw error;
  }
}
