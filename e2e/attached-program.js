// The real program as a child of the test rather than of the WebDriver, for tests that kill it or
// its web process: the program opens WebKit's remote inspector on a loopback port and the
// WebDriver attaches to it there. A test can then see the program's exit status, start it again
// in the same home, and open a new WebDriver session when a web process crash ended the last one.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import {
  freePort,
  killGroup,
  programPath,
  startDisplay,
  startGroup,
  requestSession,
  startSessionBus,
} from './harness.js';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Every process below `pid`, with its command name, children after their parent. */
export function descendants(pid) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const command = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(name), { parent, command });
    } catch {
      // gone since the listing
    }
  }
  const found = [];
  const walk = (ancestor) => {
    for (const [child, { parent, command }] of parents) {
      if (parent !== ancestor) continue;
      found.push({ pid: child, command });
      walk(child);
    }
  };
  walk(pid);
  return found;
}

/** The program's web processes (inside the web process sandbox, so found among all descendants). */
export const webProcesses = (pid) => descendants(pid).filter(({ command }) => command.startsWith('WebKitWebProces'));

/**
 * Starts a display, a session bus and a WebDriver that attaches to programs started by `start`.
 * `env` is added to every program's environment.
 */
export async function attachedPrograms({ env = {}, width = 1366, height = 768 } = {}) {
  const display = await startDisplay(width, height);
  const bus = await startSessionBus();
  const inspectorPort = await freePort();
  const driverPort = await freePort();
  const environment = {
    ...process.env,
    DISPLAY: display.display,
    GSK_RENDERER: 'cairo',
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    VELLUMARK_NO_STATS: '1',
    ...env,
  };
  const driver = startGroup('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
    env: environment,
  });
  const base = `http://127.0.0.1:${driverPort}`;
  const xdotool = (...args) =>
    execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display } })
      .toString()
      .trim();

  // The WebDriver keeps one session at a time, and forgets one whose page crashed only once asked.
  let lastSession = null;
  const endSession = (session) =>
    session ? fetch(`${base}/session/${session.id}`, { method: 'DELETE' }).catch(() => {}) : Promise.resolve();

  async function newSession(program) {
    await endSession(lastSession);
    for (let attempt = 0; ; attempt++) {
      try {
        const session = await requestSession(base, []);
        await session.setTimeouts({ script: 30000 });
        lastSession = session;
        await session.waitFor(`document.readyState === 'complete'`);
        return session;
      } catch (error) {
        if (attempt > 150 || program.exitCode !== null || program.signalCode !== null) {
          throw new Error(`no WebDriver session on the program: ${error.message}\n${program.stderrText}`);
        }
        await sleep(100);
      }
    }
  }

  const programs = [];
  return {
    display: display.display,
    xdotool,
    visibleWindows() {
      for (let attempt = 0; ; attempt++) {
        try {
          return xdotool('search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean);
        } catch (error) {
          if (attempt === 5) throw error;
        }
      }
    },
    /**
     * Starts the program with `env` added; answers it with a WebDriver session on its page. Its
     * stderr text collects in `program.stderrText`, and `exited` resolves with its status.
     */
    async start(extra = {}) {
      // One program at a time: it holds the inspector's port.
      for (const earlier of programs) {
        if (earlier.exitCode !== null || earlier.signalCode !== null) continue;
        killGroup(earlier);
        await new Promise((done) => earlier.once('exit', done));
      }
      const program = startGroup(programPath, ['--automation'], {
        env: { ...environment, ...extra, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` },
      });
      programs.push(program);
      const exited = new Promise((done) => program.on('exit', (code, signal) => done({ code, signal })));
      const session = await newSession(program);
      const mainWindow = () => xdotool('search', '--onlyvisible', '--name', 'Vellumark$').split('\n')[0];
      return {
        program,
        exited,
        session,
        xdotool,
        mainWindow,
        visibleWindows: () => this.visibleWindows(),
        /** A new session on the same program, for when the last one ended with its web process. */
        async reconnect() {
          this.session = await newSession(program);
          return this.session;
        },
        /** Kills the program (its whole group) and waits for it to be gone. */
        async kill() {
          await endSession(this.session);
          killGroup(program);
          return exited;
        },
      };
    },
    async close() {
      for (const program of programs) killGroup(program);
      killGroup(driver);
      killGroup(bus.process);
      killGroup(display.process);
    },
  };
}
