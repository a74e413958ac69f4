// The Bluetooth configuration page in Chromium through the door, against the device simulator
// reached over BlueZ (python-dbusmock's template on a private bus): a relay hands what the page
// writes to the GATT write characteristic to the simulator's line, and the simulator's replies
// come back as notifications. The home page lists the device, Configure connects and reads it,
// two edits are saved exactly as over serial and stay in the form through heartbeats, and the
// log view shows the frames. A device asleep through the page's first wake and the first try of
// its second is woken by the second, read and shown online.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { appBinary, waitFor } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import { assertNothingToWrite, openBluetoothConfig, pressSave, typeInto } from './support/config_page.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const ADDRESS = 'C4:7F:51:00:00:3C';
const DEV_EUI = '00A1B2C3D4E5F631';
const NAME = 'V-TH10-00A1B2C3D4E5F631';
const SLEEPER = { address: 'C4:7F:51:00:00:3E', devEui: '00A1B2C3D4E5F632', name: 'V-TH10-00A1B2C3D4E5F632' };

let bench;
let device;
/** A device of its own for the sleeper, so that each relay has its simulator's line to itself. */
let sleeper;

before(async () => {
  if (skip) return;
  device = await startDevsim();
  await device.configLoad('sht3x', { dev_eui: DEV_EUI });
  sleeper = await startDevsim();
  bench = await startTestBench({ bluetooth: true });
});

after(async () => {
  await bench?.stop();
  await device?.stop();
  await sleeper?.stop();
});

test('a sensor over Bluetooth is read, edited and saved from its page, which keeps the saved values', { skip, timeout: 240_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  const path = await openBluetoothConfig(page, bench.bluez, { address: ADDRESS, name: NAME, port: device.port });
  assert.equal((await page.locator('[data-testid="device-eui"]').innerText()).toUpperCase(), `EUI: ${DEV_EUI}`);
  await page.locator('[data-testid="sensor-panel"]').waitFor({ timeout: WAIT_MS });
  // The parameters just read make the device count as online, as on the serial page.
  assert.equal(await page.locator('[data-testid="device-online"]').innerText(), 'Online');

  await page.getByRole('tab', { name: 'App Params' }).click();
  const period = page.locator('[data-path="sensor.send_period"] input');
  const backoff = page.locator('[data-path="timeout.activate_backoff_min"] input');
  const shown = async () => [await period.inputValue(), await backoff.inputValue()];
  assert.deepEqual(await shown(), ['60', '10']);
  await typeInto(period, '600');
  await typeInto(backoff, '20');
  await device.configClearSets();
  const { saved, notice } = await pressSave(page);
  assert.equal(saved, true, notice);
  await page.locator('[data-testid="pending-bar"]').waitFor({ state: 'detached', timeout: WAIT_MS });
  const state = await device.configState();
  assert.deepEqual(state.sets.map((set) => [set.instr, set.code]).sort(), [['50', 0], ['84', 0]]);
  assert.equal(state.values['50'], '0100025800000A');
  assert.match(state.values['84'], /^0014003C/);
  await assertNothingToWrite(page);
  // The form keeps the saved values while the heartbeats go on.
  await device.waitForHeartbeats(3);
  assert.deepEqual(await shown(), ['600', '20']);
  assert.equal(await page.locator('[data-testid="pending-bar"]').count(), 0);

  // The frames went out and came back through the GATT characteristics.
  assert.ok((await bench.bluez.written(`${path}/service0010/char0011`, 'WriteValue')).length > 0);
  await page.locator('[data-testid="config-menu"]').click();
  await page.locator('.q-menu .q-item', { hasText: 'Bluetooth Logs' }).click();
  const logs = page.locator('[data-testid="bluetooth-log-overlay"]');
  await logs.locator('[data-test="bt-log-row"]').first().waitFor({ timeout: WAIT_MS });
  const tags = new Set(await logs.locator('.bt-logs__tag').allInnerTexts());
  assert.ok(tags.has('TX') && tags.has('RX'), [...tags].join(','));

  // The page's disconnect restarts the device and returns home.
  await logs.locator('.page-overlay__close').click();
  const restarts = state.restarts;
  await page.locator('[data-testid="disconnect"]').click();
  await page.waitForURL('**/home', { timeout: WAIT_MS });
  await waitFor(async () => (await device.configState()).restarts > restarts, { what: 'the restart' });
  await context.close();
});

// The page's wake is one frame tried six times; a device that slept through all six does not
// fail the page, which wakes it a second time.
const FIRST_WAKE_TRIES = 6;

test('a sensor asleep through the first wake and the first try of the second is woken by the second and read', { skip, timeout: 240_000 }, async () => {
  await sleeper.configLoad('sht3x', { dev_eui: SLEEPER.devEui });
  // The device hears nothing of its first seven frames, and everything after.
  await sleeper.configFault({ frame_plan: Array.from({ length: FIRST_WAKE_TRIES + 1 }, () => ({ lose: true })) });
  const { context, page } = await openHome(bench.browser, bench.app);
  // The notice of a failed wake is the page's answer as well: it comes long before the read's limits run out.
  const wakeFailed = page.locator('.q-notification', { hasText: 'Wake failed' });
  const outcome = await Promise.race([
    openBluetoothConfig(page, bench.bluez, { ...SLEEPER, port: sleeper.port }).then(() => 'configuration read'),
    wakeFailed.waitFor({ timeout: 0 }).then(() => 'Wake failed', () => 'page closed'),
  ]);
  assert.equal(outcome, 'configuration read');
  assert.equal((await sleeper.configState()).lost_frames, FIRST_WAKE_TRIES + 1);
  assert.equal((await page.locator('[data-testid="device-eui"]').innerText()).toUpperCase(), `EUI: ${SLEEPER.devEui}`);
  await page.locator('[data-testid="sensor-panel"]').waitFor({ timeout: WAIT_MS });
  assert.equal(await page.locator('[data-testid="device-online"]').innerText(), 'Online');
  await page.getByRole('tab', { name: 'App Params' }).click();
  assert.equal(await page.locator('[data-path="sensor.send_period"] input').inputValue(), '60');

  await page.locator('[data-testid="disconnect"]').click();
  await page.waitForURL('**/home', { timeout: WAIT_MS });
  await context.close();
});
