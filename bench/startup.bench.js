// Prints how long the program takes from launch to the page's first paint, and the memory of its
// processes once the page is up. Run after a debug build: node bench/startup.bench.js [runs]
import { launch } from '../e2e/harness.js';
import { processesOnDisplay, WEB_PROCESS } from './program-processes.js';

const runs = Number(process.argv[2] ?? 5);

// Only the processes on this run's own display count: other copies of the program or of WebKit
// may be running on the machine.
function residentMegabytes(display) {
  const sizes = {};
  for (const { name, kilobytes } of processesOnDisplay(display, ['vellumark', WEB_PROCESS, 'WebKitNetworkPr'])) {
    sizes[name] = (sizes[name] ?? 0) + kilobytes / 1024;
  }
  return sizes;
}

const median = (values) => values.toSorted((a, b) => a - b)[Math.floor(values.length / 2)];
const paints = [];
let memory;
for (let run = 0; run < runs; run++) {
  const started = Date.now();
  const app = await launch();
  try {
    const firstPaint = await app.session.waitFor(`(() => {
      const paint = performance.getEntriesByType('paint').find((entry) => entry.name === 'first-contentful-paint');
      return paint && performance.timeOrigin + paint.startTime;
    })()`);
    paints.push(firstPaint - started);
    await new Promise((done) => setTimeout(done, 1000));
    memory = residentMegabytes(app.display);
  } finally {
    await app.close();
  }
}
console.log(`launch to first paint (includes starting WebDriver), median of ${runs}: ${median(paints).toFixed(0)} ms`);
console.log(`runs: ${paints.map((ms) => ms.toFixed(0)).join(', ')} ms`);
for (const [name, megabytes] of Object.entries(memory)) console.log(`${name}: ${megabytes.toFixed(0)} MB resident`);
