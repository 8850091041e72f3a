// The processes of a program started by the test harness, read from /proc. WebKit starts the web
// process below bubblewrap, not as the program's child, so processes are found by name and told
// apart from other copies of the program or of WebKit on the machine by the virtual display in
// their environment.
import { readdirSync, readFileSync } from 'node:fs';

// /proc shows a process's name cut to 15 characters.
export const WEB_PROCESS = 'WebKitWebProces';

/** Processes on `display` whose name is one of `names`: [{ pid, name, kilobytes }] (resident). */
export function processesOnDisplay(display, names = [WEB_PROCESS]) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const name = status.match(/^Name:\s+(.*)$/m)?.[1];
      if (!names.includes(name)) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`DISPLAY=${display}`)) continue;
      found.push({ pid, name, kilobytes: Number(status.match(/^VmRSS:\s+(\d+) kB$/m)?.[1] ?? 0) });
    } catch {
      // gone since the listing
    }
  }
  return found;
}

/** The resident memory of the web processes on `display`, in kilobytes. */
export const webProcessKilobytes = (display) =>
  processesOnDisplay(display).reduce((total, { kilobytes }) => total + kilobytes, 0);
