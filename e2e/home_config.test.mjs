// The main road in Chromium through the door against simulated devices on pseudo-terminals:
// the home page finds a sensor and a DTU by itself, follows ports that are plugged in and
// pulled out, opens a device's configuration, reads it, edits, restores and saves exactly the
// changed setting, restarts it from the restart notice, and returns home when a device is
// unplugged; Show Commands lists what a save sends and a refused set names its field; the link
// test and the live sensor panel show the device's own figures. Ports are links to the
// simulators' terminals, listed while the link exists.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, symlinkSync, unlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { appBinary, waitFor } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import { openSerialConfig } from './support/config_page.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const SENSOR_EUI = '00A1B2C3D4E5F601';
const DTU_EUI = '00A1B2C3D4E5F602';
const DOOR_EUI = '00A1B2C3D4E5F603';

let bench;
let folder;
const devices = {};
const ports = {};

function plug(name) {
  symlinkSync(devices[name].port, ports[name]);
}

function unplug(name) {
  unlinkSync(ports[name]);
}

before(async () => {
  if (skip) return;
  folder = mkdtempSync(path.join(os.tmpdir(), 'zelvoft-home-'));
  for (const [name, profile, devEui] of [
    ['sensor', 'sht3x', SENSOR_EUI],
    ['dtu', 'dtu', DTU_EUI],
    ['door', 'door_magnet', DOOR_EUI],
  ]) {
    devices[name] = await startDevsim();
    await devices[name].configLoad(profile, { dev_eui: devEui });
    ports[name] = path.join(folder, `tty${name}`);
  }
  plug('sensor');
  plug('dtu');
  bench = await startTestBench({ serialPorts: Object.values(ports) });
});

after(async () => {
  await bench?.stop();
  for (const device of Object.values(devices)) await device.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const card = (page, name) => page.locator(`[data-testid="candidate-card"][data-port="${ports[name]}"]`);
const searchesDone = () => bench.app.logText().split('serial auto-detect complete').length - 1;
/** The port groups of every search the back end started, in order. */
const searchStarts = () => [...bench.app.logText().matchAll(/serial auto-detect start: session=\d+ .*? ports=(\[.*?\]\]) bauds=/g)].map((m) => JSON.parse(m[1]));

test('the home page finds the devices by itself and follows plugged and pulled ports', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await card(page, 'sensor').waitFor({ timeout: WAIT_MS });
  await card(page, 'dtu').waitFor({ timeout: WAIT_MS });
  assert.equal(await page.locator('[data-testid="candidate-card"]').count(), 2);

  assert.equal(await card(page, 'sensor').locator('[data-testid="candidate-name"]').innerText(), 'Temp & Humidity');
  assert.equal(await card(page, 'sensor').locator('[data-testid="candidate-eui"]').innerText(), `EUI: ${SENSOR_EUI}`);
  assert.equal(await card(page, 'sensor').locator('[data-testid="candidate-line"]').innerText(), 'Baud: 115200 / 8N1');
  assert.equal(await card(page, 'dtu').locator('[data-testid="candidate-name"]').innerText(), 'DTU');
  assert.equal(await card(page, 'dtu').locator('[data-testid="candidate-eui"]').innerText(), `EUI: ${DTU_EUI}`);

  // A port plugged in later is searched by itself: the page asks for that port alone, which the
  // back end probes first (it goes on to the other ports after it).
  await waitFor(() => searchesDone() >= 1, { what: 'the end of the first search', timeoutMs: 90_000 });
  const searches = searchStarts().length;
  plug('door');
  await card(page, 'door').waitFor({ timeout: WAIT_MS });
  assert.equal(await card(page, 'door').locator('[data-testid="candidate-eui"]').innerText(), `EUI: ${DOOR_EUI}`);
  const started = searchStarts();
  assert.equal(started.length, searches + 1);
  assert.deepEqual(started.at(-1)[0], [ports.door]);

  // A port pulled out drops its card.
  unplug('door');
  await card(page, 'door').waitFor({ state: 'detached', timeout: WAIT_MS });
  assert.equal(await card(page, 'sensor').count(), 1);
  await context.close();
});

test('configure reads the device, and an edit is restored, saved alone and applied by a restart', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await openSerialConfig(page, ports.sensor);

  assert.equal((await page.locator('[data-testid="device-eui"]').innerText()).toUpperCase(), `EUI: ${SENSOR_EUI}`);
  await page.locator('[data-testid="sensor-panel"]').waitFor({ timeout: WAIT_MS });
  // The post-read sequence ends with a LoRaWAN link test.
  await waitFor(async () => (await devices.sensor.configState()).link_tests.lorawan >= 1, { what: 'the link test after the read' });

  await page.getByRole('tab', { name: 'App Params' }).click();
  const period = page.locator('[data-path="sensor.send_period"]');
  const input = period.locator('input');
  const before = await input.inputValue();
  assert.notEqual(before, '');
  const edited = String(Number(before) + 60);
  await input.fill(edited);
  await input.blur();
  await page.locator('[data-testid="pending-bar"]').waitFor({ timeout: WAIT_MS });
  assert.match(await period.locator('.label-value-row__label').getAttribute('class'), /field-changed-label/);

  await page.locator('[data-testid="restore"]').click();
  await page.locator('[data-testid="pending-bar"]').waitFor({ state: 'detached', timeout: WAIT_MS });
  assert.equal(await input.inputValue(), before);

  await devices.sensor.configClearSets();
  await input.fill(edited);
  await input.blur();
  await page.locator('[data-testid="save"]').click();
  const notice = page.locator('.app-toast--restart-required');
  await notice.waitFor({ timeout: WAIT_MS });
  const state = await devices.sensor.configState();
  assert.deepEqual(state.sets.map((set) => [set.instr, set.code]), [['50', 0]]);
  await page.locator('[data-testid="pending-bar"]').waitFor({ state: 'detached', timeout: WAIT_MS });

  const restarts = state.restarts;
  await notice.getByText('Restart Now').click();
  await page.waitForURL('**/home', { timeout: WAIT_MS });
  await waitFor(async () => (await devices.sensor.configState()).restarts > restarts, { what: 'the restart' });
  await context.close();
});

test('Show Commands lists the frames a save sends, and a refused set names its field', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await openSerialConfig(page, ports.sensor);
  await page.getByRole('tab', { name: 'App Params' }).click();
  const input = page.locator('[data-path="sensor.send_period"] input');
  await input.fill(String(Number(await input.inputValue()) + 30));
  await input.blur();

  await page.locator('[data-testid="config-menu"]').click();
  await page.locator('[data-testid="menu-show-commands"]').click();
  const preview = page.locator('[data-testid="command-preview"]');
  await preview.waitFor({ timeout: WAIT_MS });
  await preview.locator('pre').first().waitFor({ timeout: WAIT_MS });
  const shown = (await preview.locator('pre').allInnerTexts()).map((text) => text.replace(/\s+/g, '').toUpperCase());
  await preview.getByText('Confirm').click();

  await devices.sensor.configClearSets();
  await devices.sensor.configFault({ error_codes: { 50: 9 } });
  await page.locator('[data-testid="save"]').click();
  const failure = page.locator('.q-notification', { hasText: 'Save failed' });
  await failure.waitFor({ timeout: WAIT_MS });
  assert.match(await failure.innerText(), /Send Period/);
  const state = await devices.sensor.configState();
  // One frame; the device was sent that frame (once per attempt, as the device refused it).
  assert.equal(shown.length, 1);
  assert.deepEqual([...new Set(state.set_frames.map((frame) => frame.toUpperCase()))], shown);
  await devices.sensor.configFault({ clear: true });
  await context.close();
});

test('the LoRaWAN link test and the live sensor values show the device\'s figures', { skip, timeout: 180_000 }, async () => {
  // RSSI -83 dBm (little-endian), SNR 7 dB, SF 9; the post-read test already shows them.
  await devices.sensor.configSetValue('06/0', '00ADFF0709');
  const { context, page } = await openHome(bench.browser, bench.app);
  await openSerialConfig(page, ports.sensor);
  assert.equal(await page.locator('[data-testid="device-online"]').innerText(), 'Online');
  const tile = (key) => page.locator(`[data-testid="sensor-panel"] .tile[data-key="${key}"] .tile__value`);
  await waitFor(async () => (await tile('temp').innerText()) === '23.50°C', { what: 'the read temperature' });
  await waitFor(async () => (await page.locator('[data-testid="network-test"] .is-success').count()) === 1, { what: 'the post-read link test' });

  const tests = (await devices.sensor.configState()).link_tests.lorawan;
  await page.locator('[data-testid="network-test"]').click();
  const result = page.locator('[data-testid="link-test-dialog"] [data-testid="lorawan-result"]');
  await waitFor(async () => (await devices.sensor.configState()).link_tests.lorawan > tests, { what: 'the second link test' });
  await result.waitFor({ timeout: WAIT_MS });
  assert.deepEqual(await result.locator('.link-test-dialog__values span').allInnerTexts(), ['RSSI: -83 dBm', 'SNR: 7 dB', 'SF: 9']);
  await page.locator('[data-testid="link-test-dialog"] .q-btn').first().click();
  await page.locator('[data-testid="link-test-dialog"]').waitFor({ state: 'hidden', timeout: WAIT_MS });

  // The device reports new readings and its next heartbeat by itself.
  await devices.sensor.configReport({ kind: 'sensor', values: [-4.25, 63.5] });
  await waitFor(async () => (await tile('temp').innerText()) === '-4.25°C', { what: 'the reported temperature' });
  assert.equal(await tile('humi').innerText(), '63.50%');
  await devices.sensor.configReport({ kind: 'tx_notify', next_heartbeat_ms: 20_000 });
  await waitFor(async () => /^(19|20)s$/.test(await page.locator('[data-testid="sensor-panel"] [data-testid="freshness"]').innerText()), {
    what: 'the countdown to the next heartbeat',
  });
  await context.close();
});

test('a device unplugged while the page is idle sends the page home', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await openSerialConfig(page, ports.dtu);
  await page.locator('[data-testid="heartbeat-panel"]').waitFor({ timeout: WAIT_MS });

  await devices.dtu.hangUp();
  await page.waitForURL('**/home', { timeout: WAIT_MS });
  await page.locator('.desktop-home').waitFor({ timeout: WAIT_MS });
  await context.close();
});
