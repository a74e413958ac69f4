// How long a technician waits from Configure on the home page to the filled configuration form
// of a DTU (simulated at 115200 baud) in Chromium, through the real back end, next to what the
// engine itself needs for the same work in Node through the same door: the connect, the home
// page's wake, the configuration page's second wake and the whole read, plus the waits the
// stores require (180 ms between the link coming up and the first wake, 120 ms at 100 % after
// the wake and after the read). What is left over is what the pages add: loading and drawing
// the configuration page, the progress overlay, the hand-over between the pages. Goal: under
// 300 ms.
//
//   ZELVOFT_BIN=<build>/zelvoft node --experimental-websocket bench/serial_config_page_bench.mjs [runs]
import { removeHome, startApp, waitFor } from '../e2e/support/app.mjs';
import { launchBrowser } from '../e2e/support/browser.mjs';
import { startDevsim } from '../e2e/support/devsim.mjs';
import { loadProtocolEngine } from '../e2e/support/protocol_engine.mjs';

const BAUD = 115200;
const RUNS = Number(process.argv[2] ?? 5);
const SETTLE_AFTER_CONNECT_MS = 180;
const HOLD_COMPLETE_MS = 120;
const GOAL_MS = 300;
// A give-up limit only: the home page's search takes far longer on a busy machine.
const WAIT_MS = 180_000;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const round = (ms) => Math.round(ms);

const devsim = await startDevsim();
await devsim.configLoad('dtu', { baud: BAUD });
const app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: devsim.port } });
const searchesDone = () => app.logText().split('serial auto-detect complete').length - 1;

/** The engine alone: connect, settle, wake, hold, wake again, read; each step timed. */
async function engineRuns(lib) {
  const quiet = { info() {}, warn() {}, error() {}, rx() {}, tx() {} };
  const runs = [];
  for (let run = 0; run < RUNS; run += 1) {
    const transport = new lib.SerialDeviceTransport();
    const engine = new lib.ProtocolManager(transport, quiet);
    let start = performance.now();
    await transport.connect({ port: devsim.port, baud: BAUD, data_bits: 8, stop_bits: 1, parity_bits: 0 });
    const connect = performance.now() - start;
    await sleep(SETTLE_AFTER_CONNECT_MS);
    start = performance.now();
    if (!(await engine.wake_up())) throw new Error('the DTU did not wake');
    const wake = performance.now() - start;
    start = performance.now();
    if (!(await engine.wake_up())) throw new Error('the DTU did not wake a second time');
    const secondWake = performance.now() - start;
    start = performance.now();
    if (!(await engine.read_data())) throw new Error('the DTU read failed');
    const read = performance.now() - start;
    engine.terminate();
    await transport.disconnect();
    runs.push({ connect, wake, secondWake, read });
  }
  return runs;
}

/**
 * One Configure in a fresh browser context; times taken in the page: the route change, the
 * device's EUI on the page, and the filled form free of the progress overlay.
 */
async function pageRun(browser) {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1366, height: 768 } });
  try {
    const page = await context.newPage();
    const searches = searchesDone();
    await page.goto(app.url);
    const configure = page.locator(`[data-testid="candidate-card"][data-port="${devsim.port}"] [data-testid="configure"]`);
    await configure.waitFor({ timeout: WAIT_MS });
    await waitFor(() => searchesDone() > searches, { what: 'the end of the search', timeoutMs: WAIT_MS });
    await sleep(300);
    await page.evaluate(() => {
      const marks = {};
      window.__pageBench = marks;
      const check = () => {
        const now = performance.now() - marks.start;
        if (marks.routed === undefined && location.pathname.endsWith('/desktop/serial-config')) marks.routed = now;
        const eui = document.querySelector('[data-testid="device-eui"]');
        if (marks.values === undefined && eui) marks.values = now;
        // The overlay's fade-out runs over the filled form: it counts as gone once it starts.
        const overlay = document.querySelector('.activity-mask')?.closest('.overlay-mask');
        if (marks.filled === undefined && eui && (!overlay || /-leave-/.test(overlay.className))) marks.filled = now;
        if (marks.filled !== undefined) observer.disconnect();
      };
      // One frame loop beside the observer: a loop started from every mutation would add one
      // more callback to each frame for every change the page makes, and the page would carry
      // the measuring's own work.
      const observer = new MutationObserver(check);
      const everyFrame = () => {
        check();
        if (marks.filled === undefined) requestAnimationFrame(everyFrame);
      };
      observer.observe(document.body, { childList: true, subtree: true });
      marks.start = performance.now();
      document.querySelector('[data-testid="candidate-card"] [data-testid="configure"]').click();
      requestAnimationFrame(everyFrame);
    });
    const marks = await waitFor(() => page.evaluate(() => (window.__pageBench.filled !== undefined ? window.__pageBench : null)), {
      what: 'the filled form',
      timeoutMs: WAIT_MS,
      intervalMs: 50,
    });
    // Leave the device as it was found: the link closed without the restart a Disconnect sends.
    await app.invoke('transport_disconnect', { source: 0 });
    return marks;
  } finally {
    await context.close();
  }
}

let browser;
let lib;
try {
  lib = await loadProtocolEngine(app);
  const engine = await engineRuns(lib);
  browser = await launchBrowser();
  const pages = [];
  for (let run = 0; run < RUNS; run += 1) pages.push(await pageRun(browser));

  const step = (name) => median(engine.map((run) => run[name]));
  const floor = step('connect') + SETTLE_AFTER_CONNECT_MS + step('wake') + HOLD_COMPLETE_MS + step('secondWake') + step('read') + HOLD_COMPLETE_MS;
  const narrowFloor = step('read') + SETTLE_AFTER_CONNECT_MS + HOLD_COMPLETE_MS + step('secondWake');
  const filled = median(pages.map((marks) => marks.filled));
  console.table({
    'engine (median ms)': {
      connect: round(step('connect')),
      wake: round(step('wake')),
      'second wake': round(step('secondWake')),
      read: round(step('read')),
      floor: round(floor),
    },
  });
  console.table(pages.map((marks) => ({ routed: round(marks.routed), 'values shown': round(marks.values), 'form filled': round(marks.filled) })));
  const added = filled - floor;
  console.log(`page: ${round(filled)} ms from Configure to the filled form (median of ${RUNS})`);
  console.log(`floor: connect + 180 + wake + 120 + second wake + read + 120 = ${round(floor)} ms; the page adds ${round(added)} ms (goal under ${GOAL_MS})`);
  console.log(`read + 180 + 120 + second wake alone = ${round(narrowFloor)} ms; beyond it ${round(filled - narrowFloor)} ms`);
  if (added >= GOAL_MS) process.exitCode = 1;
} finally {
  await browser?.close();
  lib?.closeBridge();
  await app.stop();
  removeHome(app.home);
  await devsim.stop();
}
