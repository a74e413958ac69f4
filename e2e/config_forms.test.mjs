// What a technician types into a configuration form reaches the device, in Chromium through the
// door against simulated devices on pseudo-terminals: on a door sensor (in OTAA, with its
// Bluetooth group) and on a DTU a new value goes into one field of every card kind, Save sends
// exactly those settings with exactly the typed bytes, and a second read shows them; an emptied
// Bluetooth name is refused in its field and never written; an RTU read and left alone has
// nothing pending; and no key or text field of the sensor, DTU or RTU pages hides part of its
// value at 1366×768. Ports are links to the simulators' terminals.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { appBinary } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import { openSerialConfig } from './support/config_page.mjs';
import { devsimBinary, startSimulatedPorts } from './support/devsim.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const PROFILES = {
  door: ['door_magnet', '00A1B2C3D4E5F671'],
  dtu: ['dtu', '00A1B2C3D4E5F672'],
  rtu: ['rtu_km44', '00A1B2C3D4E5F673'],
};

let bench;
let simulated;
let devices;
let ports;

before(async () => {
  if (skip) return;
  simulated = await startSimulatedPorts(PROFILES);
  ({ devices, ports } = simulated);
  bench = await startTestBench({ serialPorts: Object.values(ports) });
});

after(async () => {
  await bench?.stop();
  await simulated?.stop();
});

const field = (page, dataPath) => page.locator(`[data-path="${dataPath}"]`);
const tab = (page, name) => page.getByRole('tab', { name }).click();

/** Types as a user does: click into the field, replace its text key by key, leave with Tab. */
async function typeInto(input, text) {
  await input.click();
  await input.press('Control+A');
  await input.press('Backspace');
  await input.pressSequentially(text);
  await input.press('Tab');
}

async function choose(page, dataPath, option) {
  await field(page, dataPath).locator('[role="combobox"]').click();
  await page.locator('.card-select__menu .q-item').getByText(option, { exact: true }).click();
}

/** Saves, answers the restart notice with "later", and answers the sets the device received. */
async function save(page, device) {
  await device.configClearSets();
  await page.locator('[data-testid="save"]').click();
  const notice = page.locator('.app-toast--restart-required');
  await notice.waitFor({ timeout: WAIT_MS });
  await notice.getByText('Restart Later').click();
  await page.locator('[data-testid="pending-bar"]').waitFor({ state: 'detached', timeout: WAIT_MS });
  const state = await device.configState();
  return { state, sets: state.sets.map((set) => [set.key, set.data.toUpperCase()]).sort() };
}

async function readAgain(page, port) {
  await page.locator('[data-testid="disconnect"]').click();
  await page.waitForURL('**/home', { timeout: WAIT_MS });
  await openSerialConfig(page, port);
}

/** The 20 bytes of a Bluetooth setting: name length, the name padded to 16, cycle, power. */
function bluetoothBytes(name, cycle, power) {
  const bytes = Buffer.alloc(20);
  bytes[0] = Buffer.byteLength(name);
  bytes.write(name, 1, 'utf8');
  bytes.writeUInt16BE(cycle, 17);
  bytes.writeInt8(power, 19);
  return bytes.toString('hex').toUpperCase();
}

test('every card kind typed on a door sensor reaches the device byte for byte', { skip, timeout: 240_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await openSerialConfig(page, ports.door);

  // A key field entered and left without typing is no edit.
  await field(page, 'lorawan.dev_eui').locator('input').click();
  await page.keyboard.press('Tab');
  assert.equal(await page.locator('[data-testid="pending-bar"]').count(), 0);

  await typeInto(field(page, 'lorawan.app_key').locator('input'), '00112233445566778899aabbccddeeff');
  await typeInto(field(page, 'lorawan.app_eui').locator('input'), '70B3D57ED00000AA');
  await field(page, 'lorawan.class_mode').getByRole('button', { name: 'C', exact: true }).click();
  await field(page, 'lorawan.ack').getByRole('switch').click();
  assert.equal(await field(page, 'lorawan.app_key').locator('input').inputValue(), '00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF');

  await tab(page, 'App Params');
  await typeInto(field(page, 'sensor.send_period').locator('input'), '300');
  await typeInto(field(page, 'bluetooth.name').locator('input'), 'Gate-West');
  await choose(page, 'bluetooth.broadcast_cycle', '2000ms');

  const { sets } = await save(page, devices.door);
  assert.deepEqual(sets, [
    ['12', '70B3D57ED00000AA'],
    ['13', '00112233445566778899AABBCCDDEEFF'],
    ['17', '01'],
    ['18', '01'],
    ['4A', bluetoothBytes('Gate-West', 2000, 0)],
    // The door sensor (type 9) keeps its collect period of 10 s beside the new send period.
    ['50', '0900012C00000A'],
  ].sort());

  await readAgain(page, ports.door);
  assert.equal(await field(page, 'lorawan.app_key').locator('input').inputValue(), '00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF');
  assert.equal(await field(page, 'lorawan.app_eui').locator('input').inputValue(), '70 B3 D5 7E D0 00 00 AA');
  await tab(page, 'App Params');
  assert.equal(await field(page, 'bluetooth.name').locator('input').inputValue(), 'Gate-West');
  assert.equal(await field(page, 'sensor.send_period').locator('input').inputValue(), '300');
  assert.equal(await page.locator('[data-testid="pending-bar"]').count(), 0);

  // An emptied name is refused where it is typed and says why; a save pressed straight from the
  // empty field writes the other edit alone, and the device keeps its name.
  await typeInto(field(page, 'sensor.send_period').locator('input'), '600');
  const name = field(page, 'bluetooth.name').locator('input');
  await name.click();
  await name.press('Control+A');
  await name.press('Backspace');
  assert.equal(await field(page, 'bluetooth.name').getByRole('alert').innerText(), 'Must be 1 to 16 bytes');
  const { state, sets: afterEmptying } = await save(page, devices.door);
  assert.deepEqual(afterEmptying, [['50', '0900025800000A']]);
  assert.equal(state.values['4A'].toUpperCase(), bluetoothBytes('Gate-West', 2000, 0));
  assert.equal(await name.inputValue(), 'Gate-West');
  assert.equal(await field(page, 'bluetooth.name').getByRole('alert').count(), 0);
  await context.close();
});

test('a key, a script payload and its slot settings typed on a DTU reach the device', { skip, timeout: 240_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await openSerialConfig(page, ports.dtu);
  await tab(page, 'App Params');
  const slot = (number) => page.locator(`[data-testid="script-table"] tr[data-slot="${number}"]`);
  // Entering and leaving a stored payload without typing is no edit.
  await slot(1).locator('[data-test="payload-hex"]').click();
  await page.keyboard.press('Tab');
  assert.equal(await page.locator('[data-testid="pending-bar"]').count(), 0);

  await typeInto(slot(2).locator('[data-test="payload-hex"]'), '01 03 00 00 00 01 84 0A');
  await typeInto(slot(2).locator('.script-table__period input'), '120');
  await slot(2).getByRole('switch').click();
  await tab(page, 'Overview');
  await typeInto(field(page, 'lorawan.dev_eui').locator('input'), '00a1b2c3d4e5f6ff');

  const { sets } = await save(page, devices.dtu);
  assert.deepEqual(sets, [
    ['11', '00A1B2C3D4E5F6FF'],
    // Content length + 1, the slot, the typed bytes.
    ['30/2', '0902010300000001840A'],
    ['31/2', '0201'],
    ['32/2', '02000078'],
  ]);

  await readAgain(page, ports.dtu);
  assert.equal(await field(page, 'lorawan.dev_eui').locator('input').inputValue(), '00 A1 B2 C3 D4 E5 F6 FF');
  await tab(page, 'App Params');
  assert.equal(await slot(2).locator('[data-test="payload-hex"]').inputValue(), '01 03 00 00 00 01 84 0A');
  assert.equal(await slot(2).locator('.script-table__period input').inputValue(), '120');
  assert.equal(await page.locator('[data-testid="pending-bar"]').count(), 0);
  await context.close();
});

test('an RTU read and left alone has nothing waiting to be saved', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await openSerialConfig(page, ports.rtu);
  await tab(page, 'App Params');
  await page.locator('[data-test="rtu-board"]').waitFor({ timeout: WAIT_MS });
  await tab(page, 'Ext Params');
  await tab(page, 'Overview');
  assert.equal(await page.locator('[data-testid="pending-bar"]').count(), 0);
  assert.equal(await page.locator('[role="tab"] .change-dot').count(), 0);
  await context.close();
});

/** Every visible input of the page's form whose text is wider than its box, with its tab. */
async function clippedInputs(page) {
  const clipped = [];
  for (const name of ['Overview', 'App Params', 'Ext Params']) {
    if ((await page.getByRole('tab', { name }).count()) === 0) continue;
    await tab(page, name);
    clipped.push(
      ...(await page.locator('.desktop-auto-form input, .desktop-auto-form textarea').evaluateAll((inputs, tabName) =>
        inputs
          .filter((input) => input.offsetParent !== null && input.scrollWidth > input.clientWidth)
          .map((input) => `${tabName}: ${input.closest('[data-path]')?.getAttribute('data-path') ?? input.className} "${input.value}"`),
      name)),
    );
  }
  return clipped;
}

test('no key or text field of the sensor, DTU or RTU pages hides part of its value at 1366×768', { skip, timeout: 240_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app, { viewport: { width: 1366, height: 768 } });
  for (const name of ['door', 'dtu', 'rtu']) {
    await openSerialConfig(page, ports[name]);
    assert.deepEqual(await clippedInputs(page), [], name);
    await page.locator('[data-testid="disconnect"]').click();
    await page.waitForURL('**/home', { timeout: WAIT_MS });
  }
  await context.close();
});
