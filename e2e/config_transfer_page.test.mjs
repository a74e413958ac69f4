// Configuration transfer as a technician uses it, in Chromium through the door against two
// simulated DTUs: the first DTU's configuration is exported from its page (a download in a
// browser), then imported into the second DTU from a chosen file, which the page saves at once.
// The simulator shows exactly which settings were written: everything that differs except the
// addresses and keys. A malformed file is refused with the failure notice, a sensor's file leaves
// the sensor group unavailable, and out-of-range values are listed and not written. A DTU's whole
// set-up copied to a DTU that answers every frame 3 s late is saved, and the page then agrees with
// what the device holds.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { appBinary } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { WAIT_MS, newEnglishPage } from './support/browser.mjs';
import { assertNothingToWrite, openSerialConfig, openTab, pendingBar, saveBy } from './support/config_page.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const EUI = { first: '00A1B2C3D4E5F611', second: '00A1B2C3D4E5F612' };
// Keys of the simulator's held values: instruction, or instruction/slot.
const KEY = { devEui: '11', appKey: '13', adr: '19', sf: '1C', txPower: '1D', period3: '32/3' };

let bench;
let folder;
const devices = {};

before(async () => {
  if (skip) return;
  folder = mkdtempSync(path.join(os.tmpdir(), 'zelvoft-transfer-'));
  for (const name of ['first', 'second']) {
    devices[name] = await startDevsim();
    await devices[name].configLoad('dtu', { dev_eui: EUI[name] });
  }
  bench = await startTestBench({ serialPorts: [devices.first.port, devices.second.port] });
});

after(async () => {
  await bench?.stop();
  for (const device of Object.values(devices)) await device.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

/** Another value of the same width: the byte after the held one, or one below at the top. */
function otherValue(hex, choose) {
  const value = Number.parseInt(hex, 16);
  return choose(value).toString(16).toUpperCase().padStart(hex.length, '0');
}

async function configure(page, name) {
  await page.goto(bench.app.url);
  await openSerialConfig(page, devices[name].port);
}

async function openTransfer(page) {
  await page.locator('[data-testid="config-menu"]').click();
  await page.locator('.q-menu .q-item', { hasText: 'Config Transfer' }).click();
  const dialog = page.locator('[data-test="transfer-dialog"]');
  await dialog.waitFor({ timeout: WAIT_MS });
  return dialog;
}

async function chooseFile(page, dialog, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), dialog.locator('[data-test="transfer-import"]').click()]);
  await chooser.setFiles(file);
}

/** The page's configuration exported through its transfer dialog; resolves with the file's path. */
async function exportFrom(page) {
  const dialog = await openTransfer(page);
  const [download] = await Promise.all([page.waitForEvent('download'), dialog.locator('[data-test="transfer-export"]').click()]);
  const exported = path.join(folder, download.suggestedFilename());
  await download.saveAs(exported);
  await dialog.waitFor({ state: 'detached', timeout: WAIT_MS });
  return exported;
}

function writeFile(name, content) {
  const file = path.join(folder, name);
  writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content));
  return file;
}

/** Applies the chosen groups and answers the keys the simulator was given, once the save ended. */
async function applyAndCollectSets(page, dialog, device) {
  await device.configClearSets();
  await dialog.getByRole('button', { name: 'Import and Save' }).click();
  await page.locator('.app-toast--restart-required').waitFor({ timeout: WAIT_MS });
  const { sets } = await device.configState();
  assert.deepEqual(sets.filter((set) => set.code !== 0), []);
  await page.locator('.app-toast--restart-required').getByText('Restart Later').click();
  return sets.map((set) => set.key).sort();
}

test('a DTU exported and imported into another writes all that differs but its addresses and keys', { skip, timeout: 300_000 }, async () => {
  const held = (await devices.first.configState()).values;
  const changed = {
    [KEY.sf]: otherValue(held[KEY.sf], (v) => (v === 10 ? 9 : 10)),
    [KEY.adr]: otherValue(held[KEY.adr], (v) => (v ? 0 : 1)),
    [KEY.txPower]: otherValue(held[KEY.txPower], (v) => (v === 16 ? 14 : 16)),
    // The slot number, then the period in seconds (24 bits).
    [KEY.period3]: `03${otherValue(held[KEY.period3].slice(2), (v) => (v === 120 ? 90 : 120))}`,
    [KEY.appKey]: 'FFEEDDCCBBAA99887766554433221100',
  };
  for (const [key, hex] of Object.entries(changed)) await devices.first.configSetValue(key, hex);

  const { context, page } = await newEnglishPage(bench.browser, { acceptDownloads: true });
  await configure(page, 'first');
  let dialog = await openTransfer(page);
  assert.match(await dialog.locator('[data-test="transfer-keys-in-clear"]').innerText(), /keys in clear text/);
  const [download] = await Promise.all([page.waitForEvent('download'), dialog.locator('[data-test="transfer-export"]').click()]);
  assert.match(download.suggestedFilename(), /^zelvoft-config-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.json$/);
  const exported = path.join(folder, download.suggestedFilename());
  await download.saveAs(exported);
  await page.getByText('Configuration exported').waitFor({ timeout: WAIT_MS });
  await dialog.waitFor({ state: 'detached', timeout: WAIT_MS });

  const file = JSON.parse(readFileSync(exported, 'utf8'));
  assert.deepEqual(Object.keys(file), ['schema', 'exported_at', 'device_type', 'config']);
  assert.equal(file.schema, 'zelvoft-config.v1');
  assert.match(file.exported_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$/);
  assert.equal(file.device_type, (await devices.first.configState()).device_type);
  assert.equal(file.config.lorawan.app_key.toUpperCase(), changed[KEY.appKey]);
  assert.equal(file.config.lorawan.dev_eui.toUpperCase(), EUI.first);
  for (const member of ['link_test', 'any_buffer', 'dtu_heartbeat']) assert.equal(member in file.config, false, member);
  assert.equal('version' in file.config.info, false);

  // The second DTU takes the file with the default groups.
  await page.locator('[data-testid="disconnect"]').click();
  await page.waitForURL('**/home', { timeout: WAIT_MS });
  await configure(page, 'second');
  dialog = await openTransfer(page);
  await chooseFile(page, dialog, exported);
  await dialog.getByText('Choose what to sync').waitFor({ timeout: WAIT_MS });
  assert.equal(await dialog.locator('[data-test="transfer-group-lorawanKeys"]').getAttribute('aria-checked'), 'false');
  assert.equal(await dialog.locator('[data-test="transfer-group-lorawanMulticast"]').getAttribute('aria-checked'), 'false');
  const written = await applyAndCollectSets(page, dialog, devices.second);
  assert.deepEqual(written, [KEY.adr, KEY.sf, KEY.txPower, KEY.period3].sort());
  const after = (await devices.second.configState()).values;
  for (const key of [KEY.adr, KEY.sf, KEY.txPower, KEY.period3]) assert.equal(after[key], changed[key], key);
  assert.equal(after[KEY.appKey], held[KEY.appKey]);
  assert.equal(after[KEY.devEui].toUpperCase(), EUI.second);
  await context.close();
});

test('bad files: malformed, of a sensor, and with out-of-range values', { skip, timeout: 300_000 }, async () => {
  const { context, page } = await newEnglishPage(bench.browser);
  await configure(page, 'second');
  const held = (await devices.second.configState()).values;

  let dialog = await openTransfer(page);
  await devices.second.configClearSets();
  await chooseFile(page, dialog, writeFile('broken.json', '{"config": '));
  await page.getByText('Failed to import configuration').waitFor({ timeout: WAIT_MS });
  await dialog.locator('[data-test="transfer-export"]').waitFor({ timeout: WAIT_MS });

  // A temperature sensor's file: its sensor settings have no place on a DTU.
  const sensorFile = writeFile('sensor.json', {
    schema: 'zelvoft-config.v1',
    device_type: 1,
    config: { info: { region: 1 }, sensor: { send_period: 600, temp: { up: 40, down: -5 } } },
  });
  await chooseFile(page, dialog, sensorFile);
  await dialog.getByText('Choose what to sync').waitFor({ timeout: WAIT_MS });
  const sensorGroup = dialog.locator('[data-test="transfer-group-sensor"]');
  assert.equal(await sensorGroup.getAttribute('aria-disabled'), 'true');
  assert.equal(await sensorGroup.getAttribute('aria-checked'), 'false');
  assert.equal(await dialog.locator('[data-test="transfer-group-basic"]').getAttribute('aria-checked'), 'true');
  await dialog.getByRole('button', { name: 'Choose Another File' }).click();

  // Out-of-range values are listed before the import and left out of the save.
  const sf = otherValue(held[KEY.sf], (v) => (v === 10 ? 9 : 10));
  const outOfRange = writeFile('range.json', {
    schema: 'zelvoft-config.v1',
    config: { lorawan: { sf: Number.parseInt(sf, 16), tx_power: 99, adr: 'on' }, script: [{}, {}, {}, { period: 0 }] },
  });
  await chooseFile(page, dialog, outOfRange);
  const skippedList = dialog.locator('[data-test="transfer-skipped"]');
  await skippedList.waitFor({ timeout: WAIT_MS });
  const listed = await skippedList.innerText();
  for (const entry of ['lorawan.tx_power = 99', 'lorawan.adr = "on"', 'script[3].period = 0']) assert.ok(listed.includes(entry), listed);
  assert.deepEqual(await applyAndCollectSets(page, dialog, devices.second), [KEY.sf]);
  assert.equal((await devices.second.configState()).values[KEY.sf], sf);
  await context.close();
});

/**
 * A DTU as set up in the field, by the simulator's keys and held bytes: in each group a transfer
 * takes over by default, what a DTU's page edits differs from a fresh DTU's.
 */
const FIELD_SETUP = {
  // LoRaWAN: confirmed uplinks, no ADR, channels 8 to 15, SF 10, 14 dBm, 5 joins, 3 trials,
  // receive windows of 2, 1, 3 and 1.5 s.
  '18': '01', '19': '00', '1B': '080F', '1C': '0A', '1D': '0E', '1E': '05', '1F': '03',
  '78': '0007D00003E8000BB80005DC',
  // The extended switches, each the other way.
  '75': '01', '76': '00', '77': '01', '79': '01', '81': '01', '82': '00',
  // Activation back-off 20 s to 120 s.
  '84': `00140078${'00'.repeat(28)}`,
  // RS485 at 19200 with even parity, the second port at 115200 with 2 stop bits; 200 ms and 1 s to collect.
  '40/0': '0006', '43/0': '0002', '40/1': '010B', '42/1': '0101', '44': '00C8', '45': '03E8',
  // Slot 2 switched on, polling a meter every 10 min; slots 1 and 3 every hour and every 3 min.
  '31/2': '0201', '30/2': '0902010300100002C5CE', '32/1': '01000E10', '32/2': '02000258', '32/3': '030000B4',
};
/** What the page shows of the set-up once it holds it. */
const SHOWN = {
  overview: { 'lorawan.channel.start': '8', 'lorawan.channel.end': '15' },
  periods: { 1: '3600', 2: '600', 3: '180' },
  payload: { slot: 2, text: '01 03 00 10 00 02 C5 CE' },
};

/** How late the DTU that takes the file answers once the page has read it: far past the time limit of every frame. */
const REPLY_DELAY_MS = 3000;

test("a DTU's whole set-up imported into a DTU that answers every frame 3 s late is saved, held by it, and the page agrees through heartbeats", { skip, timeout: 300_000 }, async () => {
  await devices.first.configLoad('dtu', { dev_eui: EUI.first });
  for (const [key, hex] of Object.entries(FIELD_SETUP)) await devices.first.configSetValue(key, hex);
  const device = devices.second;
  await device.configLoad('dtu', { dev_eui: EUI.second });
  const held = (await device.configState()).values;

  const { context, page } = await newEnglishPage(bench.browser, { acceptDownloads: true });
  await configure(page, 'first');
  const exported = await exportFrom(page);
  await page.locator('[data-testid="disconnect"]').click();
  await page.waitForURL('**/home', { timeout: WAIT_MS });
  await configure(page, 'second');
  const dialog = await openTransfer(page);
  await chooseFile(page, dialog, exported);
  await dialog.getByText('Choose what to sync').waitFor({ timeout: WAIT_MS });

  // From here on the device hears every frame and answers each one this late, in the order asked.
  await device.configFault({ reply_delay_ms: REPLY_DELAY_MS });
  const saved = await saveBy(page, dialog.getByRole('button', { name: 'Import and Save' }));
  const state = await device.configState();
  assert.deepEqual(state.sets.filter((set) => set.code !== 0), []);
  for (const [key, hex] of Object.entries(FIELD_SETUP)) assert.equal(state.values[key]?.toUpperCase(), hex, `${key} on the device`);
  assert.equal(state.values[KEY.devEui].toUpperCase(), EUI.second);
  assert.equal(state.values[KEY.appKey], held[KEY.appKey]);
  // The device holds the whole set-up, so the page must say so.
  assert.equal(saved.saved, true, saved.notice);
  assert.match(saved.notice, /Saved successfully/);

  // The late answers of the heartbeats change nothing the page shows.
  await device.waitForHeartbeats(3);
  assert.equal(await pendingBar(page).count(), 0);
  await openTab(page, 'Overview');
  for (const [dataPath, text] of Object.entries(SHOWN.overview)) {
    assert.equal(await page.locator(`[data-path="${dataPath}"] input`).inputValue(), text, dataPath);
  }
  await openTab(page, 'App Params');
  const slot = (number) => page.locator(`[data-testid="script-table"] tr[data-slot="${number}"]`);
  for (const [number, period] of Object.entries(SHOWN.periods)) {
    assert.equal(await slot(number).locator('.script-table__period input').inputValue(), period, `slot ${number} period`);
  }
  assert.equal(await slot(SHOWN.payload.slot).locator('[data-test="payload-hex"]').inputValue(), SHOWN.payload.text);
  await assertNothingToWrite(page);
  await context.close();
});
