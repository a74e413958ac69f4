// The RTU rules on the Bluetooth configuration page, in Chromium through the door against the
// simulated two-output KM41 reached over BlueZ (python-dbusmock's template on a private bus):
// the page previews the 18-byte uplink packets and draws the voltage-output board, whose output
// menu switches an output on the device.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { appBinary, waitFor } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import { openBluetoothConfig } from './support/config_page.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const ADDRESS = 'C4:7F:51:00:00:41';
const DEV_EUI = '00A1B2C3D4E5F641';
const NAME = 'V-KM41-00A1B2C3D4E5F641';

let bench;
let device;

before(async () => {
  if (skip) return;
  device = await startDevsim();
  await device.configLoad('rtu_km41', { dev_eui: DEV_EUI });
  bench = await startTestBench({ bluetooth: true });
});

after(async () => {
  await bench?.stop();
  await device?.stop();
});

test('an RTU over Bluetooth previews its packets and switches an output from its board', { skip, timeout: 240_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await openBluetoothConfig(page, bench.bluez, { address: ADDRESS, name: NAME, port: device.port });

  const preview = page.locator('[data-testid="device-card"]');
  const segmentValue = (label) => preview.locator('[data-test="packet-segment"]', { hasText: label }).locator('[data-test="segment-value"]').innerText();
  await preview.locator('[data-test="packet-total"]').waitFor({ timeout: WAIT_MS });
  assert.equal(await preview.locator('[data-test="packet-total"]').innerText(), '18B');
  await preview.locator('[data-test="packet-fields-toggle"]').click();
  assert.equal(await preview.locator('[data-test="packet-segment"]').count(), 15);
  // This page has no transmit notices to count from.
  assert.equal(await preview.locator('[data-test="heartbeat-badge"]').innerText(), '--');

  await page.getByRole('tab', { name: 'App Params' }).click();
  await page.locator('[data-test="rtu-board"]').waitFor({ timeout: WAIT_MS });
  assert.equal(await page.locator('[data-test="pin-DO1"]').count(), 1);
  assert.equal(await page.locator('[data-test^="pin-NC"]').count(), 0);

  await page.locator('[data-test="output-menu-0"]').click();
  await page.locator('[data-test="output-action-1"]').click();
  await waitFor(async () => (await segmentValue('Voltage Output 1 (1B)')) === 'Output On', { what: 'output 1 shown on', timeoutMs: WAIT_MS });
  const state = await device.configState();
  assert.deepEqual(state.output_controls, [{ channel: 0, action: 1, code: 0 }]);
  assert.deepEqual(state.outputs, [1, 0]);
  await context.close();
});
