// What a technician types into a configuration form reaches the device, in Chromium through the
// door against simulated devices on pseudo-terminals: on a door sensor (in OTAA, with its
// Bluetooth group) and on a DTU a new value goes into one field of every card kind, Save sends
// exactly those settings with exactly the typed bytes, and a second read shows them; an emptied
// Bluetooth name is refused in its field and never written; on a temperature sensor saved
// values stay in the form through heartbeats, and a setting the device leaves unacknowledged
// stays pending; a DTU save cut off after its first frame, or refused for one setting, leaves
// pending only what the device did not take, and Restore shows what it holds; an RTU read and
// left alone has nothing pending; and no key or text field of the sensor, DTU or RTU pages
// hides part of its value at 1366×768. Ports are links to the simulators' terminals.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appBinary } from './support/app.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import {
  assertNothingToWrite,
  field,
  isMarked as marked,
  openSerialConfig,
  openTab as tab,
  pendingBar,
  pressSave,
  spacedHex as spaced,
  typeInto,
} from './support/config_page.mjs';
import { devsimBinary } from './support/devsim.mjs';
import { useSimulatedBench } from './support/simulated_bench.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const PROFILES = {
  door: ['door_magnet', '00A1B2C3D4E5F671'],
  dtu: ['dtu', '00A1B2C3D4E5F672'],
  rtu: ['rtu_km44', '00A1B2C3D4E5F673'],
  sensor: ['sht3x', '00A1B2C3D4E5F674'],
};

const setup = useSimulatedBench(PROFILES, skip);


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
  const { context, page } = await openHome(setup.bench.browser, setup.bench.app);
  await openSerialConfig(page, setup.ports.door);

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

  const { sets } = await save(page, setup.devices.door);
  assert.deepEqual(sets, [
    ['12', '70B3D57ED00000AA'],
    ['13', '00112233445566778899AABBCCDDEEFF'],
    ['17', '01'],
    ['18', '01'],
    ['4A', bluetoothBytes('Gate-West', 2000, 0)],
    // The door sensor (type 9) keeps its collect period of 10 s beside the new send period.
    ['50', '0900012C00000A'],
  ].sort());

  await readAgain(page, setup.ports.door);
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
  const { state, sets: afterEmptying } = await save(page, setup.devices.door);
  assert.deepEqual(afterEmptying, [['50', '0900025800000A']]);
  assert.equal(state.values['4A'].toUpperCase(), bluetoothBytes('Gate-West', 2000, 0));
  assert.equal(await name.inputValue(), 'Gate-West');
  assert.equal(await field(page, 'bluetooth.name').getByRole('alert').count(), 0);
  await context.close();
});

test('a key, a script payload and its slot settings typed on a DTU reach the device', { skip, timeout: 240_000 }, async () => {
  const { context, page } = await openHome(setup.bench.browser, setup.bench.app);
  await openSerialConfig(page, setup.ports.dtu);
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

  const { sets } = await save(page, setup.devices.dtu);
  assert.deepEqual(sets, [
    ['11', '00A1B2C3D4E5F6FF'],
    // Content length + 1, the slot, the typed bytes.
    ['30/2', '0902010300000001840A'],
    ['31/2', '0201'],
    ['32/2', '02000078'],
  ]);

  await readAgain(page, setup.ports.dtu);
  assert.equal(await field(page, 'lorawan.dev_eui').locator('input').inputValue(), '00 A1 B2 C3 D4 E5 F6 FF');
  await tab(page, 'App Params');
  assert.equal(await slot(2).locator('[data-test="payload-hex"]').inputValue(), '01 03 00 00 00 01 84 0A');
  assert.equal(await slot(2).locator('.script-table__period input').inputValue(), '120');
  assert.equal(await page.locator('[data-testid="pending-bar"]').count(), 0);
  await context.close();
});

test('values saved on a temperature sensor stay in its form through heartbeats, and what the device leaves unacknowledged stays pending', { skip, timeout: 240_000 }, async () => {
  const device = setup.devices.sensor;
  const { context, page } = await openHome(setup.bench.browser, setup.bench.app);
  await openSerialConfig(page, setup.ports.sensor);
  await tab(page, 'App Params');
  const period = field(page, 'sensor.send_period').locator('input');
  const backoff = field(page, 'timeout.activate_backoff_min').locator('input');
  const shown = async () => [await period.inputValue(), await backoff.inputValue()];
  assert.deepEqual(await shown(), ['60', '10']);

  await typeInto(period, '600');
  await typeInto(backoff, '20');
  await device.configClearSets();
  const first = await pressSave(page);
  assert.equal(first.saved, true, first.notice);
  await pendingBar(page).waitFor({ state: 'detached', timeout: WAIT_MS });
  let { sets, values } = await device.configState();
  assert.deepEqual(sets.map((set) => [set.instr, set.code]).sort(), [['50', 0], ['84', 0]]);
  // Type 1, send period 600 s, collect period 10 s; back-off 20 to 60 s.
  assert.equal(values['50'], '0100025800000A');
  assert.match(values['84'], /^0014003C/);
  await assertNothingToWrite(page);
  await device.waitForHeartbeats(3);
  assert.deepEqual(await shown(), ['600', '20']);
  assert.equal(await pendingBar(page).count(), 0);

  // The device takes the new send period but leaves the back-off out of its answer.
  await typeInto(period, '900');
  await typeInto(backoff, '30');
  await device.configFault({ unanswered_sets: ['84'] });
  const partial = await pressSave(page);
  await device.configFault({ clear: true });
  assert.equal(partial.saved, false, partial.notice);
  assert.match(partial.notice, /Save failed/);
  assert.match(partial.notice, /These settings were not saved: .*Activation Backoff Minimum/);
  assert.doesNotMatch(partial.notice, /Send Period/);
  ({ values } = await device.configState());
  assert.equal(values['50'], '0100038400000A');
  assert.match(values['84'], /^0014003C/);
  await device.waitForHeartbeats(3);
  // The period is saved; the back-off keeps what was typed and waits to be saved.
  assert.deepEqual(await shown(), ['900', '30']);
  assert.equal(await marked(page, 'sensor.send_period'), false);
  assert.equal(await marked(page, 'timeout.activate_backoff_min'), true);
  assert.equal(await pendingBar(page).count(), 1);
  // Restore brings back what the device holds.
  await page.locator('[data-testid="restore"]').click();
  assert.deepEqual(await shown(), ['900', '20']);
  await pendingBar(page).waitFor({ state: 'detached', timeout: WAIT_MS });
  await context.close();
});

test('a DTU save cut off after its first frame, or refused in part, leaves pending only what the device did not take', { skip, timeout: 300_000 }, async () => {
  const device = setup.devices.dtu;
  // A fresh DTU: slot 1 polls a meter, slots 2 to 16 hold no payload, port 0 runs at 9600 baud.
  await device.configLoad(PROFILES.dtu[0], { dev_eui: PROFILES.dtu[1] });
  const { context, page } = await openHome(setup.bench.browser, setup.bench.app);
  await openSerialConfig(page, setup.ports.dtu);
  await tab(page, 'App Params');
  const slots = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10];
  const row = (slot) => page.locator(`[data-testid="script-table"] tr[data-slot="${slot}"]`);
  const payload = (slot) => row(slot).locator('[data-test="payload-hex"]');
  const rowMarked = async (slot) => /script-table__row--changed/.test((await row(slot).getAttribute('class')) ?? '');
  const payloads = async () => Promise.all(slots.map(async (slot) => (await payload(slot).inputValue()).replace(/\s+/g, '')));
  const markedRows = async () => (await Promise.all(slots.map(rowMarked))).flatMap((on, index) => (on ? [slots[index]] : []));
  const baud = field(page, 'uart.cfg[0].baud');
  // 32 bytes each: five of them fill a Batch frame, so the save goes out in two. As in a Modbus
  // frame, the bytes are no text and their hex has letters, which the box shows in upper case.
  const payloadOf = (slot, fill) => Buffer.alloc(32, fill + slot).toString('hex').toUpperCase();
  const held = (state, slot) => state.values[`30/${slot}`].toUpperCase();

  // The device takes the first frame, then falls silent.
  for (const slot of slots) await typeInto(payload(slot), spaced(payloadOf(slot, 0xB0)));
  await choose(page, 'uart.cfg[0].baud', '19200');
  await device.configClearSets();
  await device.configFault({ mute_after_set_frames: 1 });
  const cut = await pressSave(page);
  await device.configFault({ mute_after_set_frames: null });
  assert.equal(cut.saved, false, cut.notice);
  let state = await device.configState();
  assert.ok(state.muted_frames > 0, 'the second frame went out');
  const taken = new Set(state.sets.map((set) => set.key));
  assert.deepEqual(slots.filter((slot) => taken.has(`30/${slot}`)), [1, 2, 3, 4, 5]);
  const baudTaken = taken.has('40/0');
  await device.waitForHeartbeats(1);
  assert.deepEqual(await payloads(), slots.map((slot) => payloadOf(slot, 0xB0)));
  assert.deepEqual(await markedRows(), [6, 7, 8, 9, 10]);
  assert.equal(await marked(page, 'uart.cfg[0].baud'), !baudTaken);
  // Restore shows what the device holds: the first frame's payloads, no payload in the others.
  await page.locator('[data-testid="restore"]').click();
  assert.deepEqual(await payloads(), slots.map((slot) => (slot <= 5 ? payloadOf(slot, 0xB0) : '')));
  assert.equal(await baud.locator('.card-select__text').innerText(), baudTaken ? '19200' : '9600');
  await pendingBar(page).waitFor({ state: 'detached', timeout: WAIT_MS });

  // The device takes every payload and refuses the baud rate.
  for (const slot of slots) await typeInto(payload(slot), spaced(payloadOf(slot, 0xD0)));
  await choose(page, 'uart.cfg[0].baud', '38400');
  await device.configClearSets();
  await device.configFault({ error_codes: { 40: 14 } });
  const refused = await pressSave(page);
  await device.configFault({ clear: true });
  assert.equal(refused.saved, false, refused.notice);
  assert.match(refused.notice, /Baud Rate/);
  state = await device.configState();
  for (const slot of slots) assert.equal(held(state, slot), `21${slot.toString(16).padStart(2, '0').toUpperCase()}${payloadOf(slot, 0xD0)}`);
  assert.equal(state.values['40/0'], baudTaken ? '0006' : '0004');
  await device.waitForHeartbeats(1);
  assert.deepEqual(await markedRows(), []);
  assert.equal(await marked(page, 'uart.cfg[0].baud'), true);
  await page.locator('[data-testid="restore"]').click();
  assert.deepEqual(await payloads(), slots.map((slot) => payloadOf(slot, 0xD0)));
  assert.equal(await baud.locator('.card-select__text').innerText(), baudTaken ? '19200' : '9600');
  await context.close();
});

test('an RTU read and left alone has nothing waiting to be saved', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await openHome(setup.bench.browser, setup.bench.app);
  await openSerialConfig(page, setup.ports.rtu);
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
  const { context, page } = await openHome(setup.bench.browser, setup.bench.app, { viewport: { width: 1366, height: 768 } });
  for (const name of ['door', 'dtu', 'rtu']) {
    await openSerialConfig(page, setup.ports[name]);
    assert.deepEqual(await clippedInputs(page), [], name);
    await page.locator('[data-testid="disconnect"]').click();
    await page.waitForURL('**/home', { timeout: WAIT_MS });
  }
  await context.close();
});
