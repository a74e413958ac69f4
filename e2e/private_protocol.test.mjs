// The private-protocol master as a technician uses it, in Chromium through the door, against the
// simulator playing a master DTU with slaves 2 and 5 answering and 7 busy: the page initialises
// the device and scans, collects once, polls through a radio error, re-initialises after an
// unasked restart, shows a wrong model and a lost port in its own words, and Back gives the port
// up before the home page shows.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { appBinary, waitFor } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { WAIT_MS, openAppAt, openHome } from './support/browser.mjs';
import { startDevsim } from './support/devsim.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';
const SLAVES = [{ node: 2 }, { node: 5, data_hex: 'AABBCC' }, { node: 7, busy: true }];

let bench;
let device;

before(async () => {
  if (skip) return;
  device = await startDevsim();
  await device.probeConfig({ baud: 115200, model: 'VORK-DTU', device_type: 16 });
  await device.atConfig({ radio_ms: 5, slaves: SLAVES });
  bench = await startTestBench({ serialPorts: [device.port] });
});

after(async () => {
  await bench?.stop();
  await device?.stop();
});

function pageUrl() {
  const query = new URLSearchParams({ port: device.port, baud: '115200', dataBits: '8', stopBits: '1', parityBits: '0', deviceModel: 'VORK-DTU' });
  return new URL(`/desktop/private-protocol?${query}`, bench.app.origin).href;
}

const label = (page) => page.locator('.pp-connection-label');
const logLine = (page, text) => page.locator('.pp-log__line', { hasText: text });
const tableRow = (page, node) => page.locator(`.pp-table__row[data-node="${node}"]`);

async function waitForLabel(page, text) {
  await page.locator('.pp-connection-label', { hasText: text }).waitFor({ timeout: WAIT_MS });
}

async function back(page) {
  await page.locator('.pp-back').click();
  await page.waitForURL(/\/home/, { timeout: WAIT_MS });
  assert.deepEqual(await bench.app.invoke('transport_status', { source: 0 }), { status: 200, body: false });
}

test('the home page finds the master DTU and View opens its page on that port', { skip }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  const card = page.locator('.candidate-card', { hasText: 'Point-to-point private device' });
  await card.waitFor({ timeout: 60_000 });
  assert.match(await card.innerText(), /Private protocol[\s\S]*Baud: 115200 \/ 8N1/);
  await card.getByRole('button', { name: 'View' }).click();
  await page.waitForURL(/\/desktop\/private-protocol\?/, { timeout: WAIT_MS });
  assert.equal(new URL(page.url()).searchParams.get('port'), device.port);
  await waitForLabel(page, 'Device ready');
  await back(page);
  await context.close();
});

test('a master DTU with its slaves, from initialisation to a lost port', { skip }, async () => {
  const { context, page } = await openAppAt(bench.browser, bench.app, pageUrl(), { viewport: { width: 1366, height: 900 } });

  // Initialisation and the scan.
  await waitForLabel(page, 'Device ready');
  await logLine(page, 'private protocol initialized').waitFor({ timeout: WAIT_MS });
  assert.match(await page.locator('.pp-subtitle').innerText(), /Transaction host service · .* · 115200 8N1/);
  await page.locator('.pp-table__row').nth(2).waitFor({ timeout: WAIT_MS });
  assert.match(await tableRow(page, 2).innerText(), /Online/);
  assert.match(await tableRow(page, 5).innerText(), /Online[\s\S]*9600 \/ 8N1[\s\S]*1000 ms \/ AUTO/);
  assert.match(await tableRow(page, 7).innerText(), /The node configuration operation failed[\s\S]*INFO:BUSY/);
  assert.match(await page.locator('.pp-selected').innerText(), /Selected node: 0012/);

  // Collect once: the data arrives byte by byte, and the table keeps its columns, each header on one line.
  const headers = () =>
    page.locator('.pp-table th').evaluateAll((cells) =>
      cells.map((cell) => {
        const style = getComputedStyle(cell);
        const textHeight = cell.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
        return { text: cell.innerText, width: cell.getBoundingClientRect().width, oneLine: textHeight < 1.5 * parseFloat(style.lineHeight), fits: cell.scrollWidth <= cell.clientWidth };
      }),
    );
  const scanned = await headers();
  assert.deepEqual(scanned.filter((header) => !header.oneLine || !header.fits), []);
  await page.locator('.pp-collect-once').click();
  await tableRow(page, 5).locator('.pp-data', { hasText: 'AA BB CC' }).waitFor({ timeout: WAIT_MS });
  assert.deepEqual(await headers(), scanned);
  assert.match(await page.locator('.pp-card--transaction').innerText(), /Transaction succeeded/);

  // Polling goes on through a radio error.
  await page.locator('.pp-interval input').fill('500');
  await device.atFault({ tx_errors: 1, tx_error: 'RADIO_TIMEOUT' });
  const before = (await device.atState()).transactions;
  await page.locator('.pp-poll').click();
  await logLine(page, '+TX=').filter({ hasText: 'ERROR,RADIO_TIMEOUT' }).waitFor({ timeout: WAIT_MS });
  await waitFor(async () => (await device.atState()).transactions >= before + 3, { what: 'polls after the radio error' });
  assert.match(await page.locator('.pp-poll').innerText(), /Stop live collection/);
  await page.locator('.pp-poll').click();
  await page.locator('.pp-poll', { hasText: 'Start live collection' }).waitFor({ timeout: WAIT_MS });

  // An unasked restart re-initialises.
  await device.atReady();
  await logLine(page, 'READY MASTER VORK-DTU 1.0.3 AT1').waitFor({ timeout: WAIT_MS });
  await waitFor(async () => (await page.locator('.pp-log__line', { hasText: 'private protocol initialized' }).count()) >= 2, {
    what: 'the second initialisation',
  });
  await waitForLabel(page, 'Device ready');

  await back(page);

  // A wrong model.
  await device.atConfig({ model: 'OTHER-DTU' });
  await page.goto(pageUrl());
  await waitForLabel(page, 'Initialization failed');
  assert.match(await page.locator('.pp-banner').innerText(), /The device returned invalid protocol data/);
  assert.equal(await page.locator('.pp-disconnect').count(), 1);
  await back(page);

  // A lost port.
  await device.atConfig({ model: 'VORK-DTU' });
  await page.goto(pageUrl());
  await waitForLabel(page, 'Device ready');
  await device.hangUp();
  await waitForLabel(page, 'Disconnected');
  assert.match(await page.locator('.pp-banner').innerText(), /The serial connection was lost/);
  await page.locator('.pp-back').click();
  await page.waitForURL(/\/home/, { timeout: WAIT_MS });
  await context.close();
});

test('the page without a port in its query says so and leaves the port alone', { skip }, async () => {
  const { context, page } = await openAppAt(bench.browser, bench.app, '/desktop/private-protocol?deviceModel=VORK-DTU');
  await page.getByText('Valid private-protocol serial information is missing').waitFor({ timeout: WAIT_MS });
  assert.match(await page.locator('.pp-connection-label').innerText(), /Disconnected/);
  await context.close();
});
