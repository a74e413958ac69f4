// Leaving the private-protocol page while it still connects, in Chromium through the door against
// two simulators: a master DTU and a temperature sensor. Back right after View gives the serial
// port up at once, and the home page then configures the sensor as if the page had never opened.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { appBinary, waitFor } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import { openSerialConfig } from './support/config_page.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const SENSOR_EUI = '00A1B2C3D4E5F611';

let bench;
let master;
let sensor;

before(async () => {
  if (skip) return;
  master = await startDevsim();
  await master.probeConfig({ baud: 115200, model: 'VORK-DTU', device_type: 16 });
  await master.atConfig({ radio_ms: 5, slaves: [{ node: 2 }] });
  sensor = await startDevsim();
  await sensor.configLoad('sht3x', { dev_eui: SENSOR_EUI });
  bench = await startTestBench({ serialPorts: [master.port, sensor.port] });
});

after(async () => {
  await bench?.stop();
  await master?.stop();
  await sensor?.stop();
});

test('Back at once after View leaves the port free, and the home page configures another device', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  const masterCard = page.locator('.candidate-card', { hasText: 'Point-to-point private device' });
  await masterCard.waitFor({ timeout: 60_000 });
  await page.locator(`[data-testid="candidate-card"][data-port="${sensor.port}"]`).waitFor({ timeout: 60_000 });

  await masterCard.getByRole('button', { name: 'View' }).click();
  await page.waitForURL(/\/desktop\/private-protocol\?/, { timeout: WAIT_MS });
  await page.locator('.pp-back').click();
  await page.waitForURL(/\/home/, { timeout: WAIT_MS });
  assert.deepEqual(await bench.app.invoke('transport_status', { source: 0 }), { status: 200, body: false });
  // The stopped connect is no failure the user asked about.
  assert.equal(await page.getByText('Connection failed').count(), 0);
  const heardAtHome = (await master.atState()).commands.length;

  const reads = (await sensor.configState()).link_tests.lorawan;
  await openSerialConfig(page, sensor.port);
  assert.equal((await page.locator('[data-testid="device-eui"]').innerText()).toUpperCase(), `EUI: ${SENSOR_EUI}`);
  await waitFor(async () => (await sensor.configState()).link_tests.lorawan > reads, { what: 'the link test after the read' });
  // Nothing went on talking to the DTU behind the home page's back.
  assert.deepEqual((await master.atState()).commands.slice(heardAtHome), []);
  await context.close();
});
