// The serial assistant open in Chromium while a device streams 80-byte numbered lines paced at
// 921600 baud's byte rate (a pseudo-terminal has no baud, so the writer paces itself) for 30 s.
// It reports whether every line reached the page's log in order (the log keeps its newest
// records and counts the rest, which the page shows), the longest task that blocked the page's
// main thread (goal: none over 50 ms), and the page's JS heap every 5 s (flat once the log's
// bound is reached).
// usage: node --experimental-websocket bench/assistant_stream.mjs <zelvoft binary> [seconds]
import path from 'node:path';

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node --experimental-websocket bench/assistant_stream.mjs <zelvoft binary> [seconds]');
  process.exit(2);
}
process.env.ZELVOFT_BIN = path.resolve(binary);
const seconds = Number(process.argv[3] ?? 30);
const { startApp, removeHome, waitFor } = await import('../e2e/support/app.mjs');
const { launchBrowser } = await import('../e2e/support/browser.mjs');
const { lines, terminalPair } = await import('./support/terminal_pair.mjs');

const LINE_BYTES = 80;
const BYTES_PER_SECOND = 92_160;
const TICK_MS = 20;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const pair = await terminalPair();
const app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: pair.port } });
const browser = await launchBrowser();
try {
  const page = await (await browser.newContext({ locale: 'en-US', viewport: { width: 1366, height: 768 } })).newPage();
  await page.addInitScript(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
    }).observe({ type: 'longtask', buffered: true });
  });
  await page.goto(app.url);
  await page.locator('.bar-menu-btn').waitFor();
  await page.goto(new URL('/desktop/serial-assistant', app.origin).href);
  await page.locator('.serial-assistant__settings').click();
  await page.locator('.assistant-settings__port').click();
  await page.locator('.q-menu .q-item', { hasText: pair.port }).click();
  await page.locator('.assistant-settings__connect').click();
  await page.locator('.bubble-viewer__row', { hasText: '[connected]' }).waitFor();
  await page.locator('.assistant-settings__close').click();

  const total = Math.floor((BYTES_PER_SECOND * seconds) / LINE_BYTES);
  const perTick = (BYTES_PER_SECOND * TICK_MS) / 1000 / LINE_BYTES;
  const heap = [];
  const started = Date.now();
  let sent = 0;
  let nextSample = started;
  while (sent < total) {
    const due = Math.min(total, Math.floor(((Date.now() - started) / TICK_MS + 1) * perTick));
    if (due > sent) {
      await pair.write(lines(due - sent, LINE_BYTES, sent));
      sent = due;
    }
    if (Date.now() >= nextSample) {
      heap.push(await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0));
      nextSample += 5000;
    }
    await sleep(TICK_MS);
  }
  const last = String(total - 1).padStart(LINE_BYTES - 1, '0');
  await page.locator('.serial-assistant__settings').click();
  await page.getByText('Classic View').click();
  await page.locator('.assistant-settings__close').click();
  await waitFor(async () => (await page.locator('.classic-viewer__row', { hasText: last }).count()) > 0, {
    what: 'the last line in the view',
    timeoutMs: 60_000,
  });
  const droppedText = (await page.locator('.serial-assistant__dropped').textContent().catch(() => '')) ?? ''
  const dropped = Number(/(\d+)/.exec(droppedText)?.[1] ?? 0);
  const lostEvents = await page.locator('.serial-assistant__lost').count();
  const longTasks = await page.evaluate(() => window.__longTasks);
  const mb = (bytes) => (bytes / 1e6).toFixed(1);
  console.log(`lines sent: ${total} over ${seconds} s; the last line is shown; records dropped by the log's bound: ${dropped}`);
  console.log(`events lost on the way: ${lostEvents ? 'yes' : 'none'}`);
  console.log(`long tasks: ${longTasks.length}, longest ${Math.max(0, ...longTasks).toFixed(0)} ms (goal: none over 50 ms)`);
  console.log(`JS heap every 5 s (MB): ${heap.map(mb).join(' ')}`);
  await page.locator('.serial-assistant__settings').click();
  await page.locator('.assistant-settings__connect').click();
} finally {
  await app.invoke('transport_disconnect', { source: 0 });
  await browser.close();
  await app.stop();
  removeHome(app.home);
  await pair.close();
}
