// A slow device in Chromium through the door, against simulated devices on pseudo-terminals: a
// DTU that answers a save's first frame after its limit, twice, and never hears the second is
// not called saved, and only the payloads it took stop being pending; a DTU that answers the
// first frame of script slots late and loses the next frame's first try is still read whole;
// an RTU that hears every frame and answers each 2 s late is saved, the four records edited on
// its board alike; a temperature and humidity sensor that answers every live read past its
// limit keeps each value on its own tile; and a fraction typed into a one-byte field shows as
// the byte the device took. What the page shows is checked against what the device holds, also
// after the heartbeat has answered a few times.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appBinary, waitFor } from './support/app.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import {
  assertNothingToWrite,
  field,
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
  dtu: ['dtu', '00A1B2C3D4E5F6A1'],
  sensor: ['sht3x', '00A1B2C3D4E5F6A2'],
  rtu: ['rtu_km44', '00A1B2C3D4E5F6A3'],
};

const setup = useSimulatedBench(PROFILES, skip);

const row = (page, slot) => page.locator(`[data-testid="script-table"] tr[data-slot="${slot}"]`);
const payloadBox = (page, slot) => row(page, slot).locator('[data-test="payload-hex"]');
const rowMarked = async (page, slot) => /script-table__row--changed/.test((await row(page, slot).getAttribute('class')) ?? '');
/** The named device as its profile loads it, none of an earlier test's values or faults left. */
async function freshDevice(name) {
  const device = setup.devices[name];
  await device.configLoad(PROFILES[name][0], { dev_eui: PROFILES[name][1] });
  return device;
}

/** The home page → the named device's configuration, read. */
async function openPage(name) {
  const opened = await openHome(setup.bench.browser, setup.bench.app);
  await openSerialConfig(opened.page, setup.ports[name]);
  return opened;
}

/** A slot's payload as the device holds it: content length + 1, the slot, the content. */
const held = (slot, hex) => `${(hex.length / 2 + 1).toString(16).padStart(2, '0')}${slot.toString(16).padStart(2, '0')}${hex}`.toUpperCase();

test('a DTU that answers the first frame of a save late and never hears the second is not called saved', { skip, timeout: 240_000 }, async () => {
  const device = await freshDevice('dtu');
  const { context, page } = await openPage('dtu');
  await tab(page, 'App Params');
  const slots = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10];
  const before = await device.configState();
  // 30 bytes each, so that five fill a frame and the save goes out in two.
  const payloadOf = (slot) => Buffer.alloc(30, 0xc0 + slot).toString('hex').toUpperCase();
  for (const slot of slots) await typeInto(payloadBox(page, slot), spaced(payloadOf(slot)));

  // The first frame's answer comes 600 ms after it, past its limit; the answer to the frame sent
  // again comes 720 ms after that one; the second frame is never heard, however often it comes.
  await device.configFault({
    frame_plan: [
      { carrying: '30', delay_ms: 600 },
      { carrying: '30', delay_ms: 720 },
      ...Array.from({ length: 6 }, () => ({ carrying: '30', lose: true })),
    ],
  });
  const saved = await pressSave(page);
  const state = await device.configState();
  await device.configFault({ clear: true });
  assert.equal(saved.saved, false, saved.notice);
  assert.doesNotMatch(saved.notice, /Saved successfully/);
  assert.match(saved.notice, /These settings were not saved: Script 6: Script, Script 7: Script, Script 8: Script, Script 9: Script, Script 10: Script$/m);
  for (const slot of slots) {
    const key = `30/${slot}`;
    assert.equal(state.values[key]?.toUpperCase(), slot <= 5 ? held(slot, payloadOf(slot)) : before.values[key]?.toUpperCase(), `slot ${slot} on the device`);
  }

  await device.waitForHeartbeats(3);
  // Every box still shows what was typed; only the slots the device did not take wait to be saved.
  for (const slot of slots) assert.equal((await payloadBox(page, slot).inputValue()).replace(/\s+/g, ''), payloadOf(slot));
  const marked = [];
  for (const slot of slots) if (await rowMarked(page, slot)) marked.push(slot);
  assert.deepEqual(marked, [6, 7, 8, 9, 10]);
  await context.close();
});

test('a DTU that answers a frame of script slots late and loses the next frame once is still read whole', { skip, timeout: 240_000 }, async () => {
  const device = await freshDevice('dtu');
  const slots = Array.from({ length: 16 }, (_, n) => n + 1);
  const payloadOf = (slot) => Buffer.alloc(8, 0x10 + slot).toString('hex').toUpperCase();
  for (const slot of slots) await device.configSetValue(`30/${slot}`, held(slot, payloadOf(slot)));
  // Four slots to a frame. The first frame's first answer comes after its limit, its second
  // answer after the next frame has gone out, and the device loses that next frame's first try.
  await device.configFault({
    frame_plan: [
      { carrying: '30', delay_ms: 600 },
      { carrying: '30', delay_ms: 500 },
      { carrying: '30', lose: true },
    ],
  });
  const { context, page } = await openPage('dtu');
  const state = await device.configState();
  assert.equal(state.lost_frames, 1);
  assert.equal(await page.getByText('Read failed').count(), 0);
  await tab(page, 'App Params');
  await device.waitForHeartbeats(2);
  for (const slot of slots) {
    assert.equal((await payloadBox(page, slot).inputValue()).replace(/\s+/g, ''), payloadOf(slot), `slot ${slot}`);
  }
  assert.equal(await pendingBar(page).count(), 0);
  await context.close();
});

/** The settings dialog of a terminal of the RTU board ("ai1", "d2"), on its tab of what it reports. */
async function openReportTab(page, terminal) {
  await page.locator(`[data-test="target-${terminal}"]`).click();
  const dialog = page.locator('[data-test="rtu-channel-dialog"]');
  await dialog.locator('[data-test="tab-report"]').click();
  return dialog;
}

async function confirmDialog(dialog) {
  await dialog.locator('[data-test="dialog-confirm"]').click();
  await dialog.waitFor({ state: 'detached', timeout: WAIT_MS });
}

/** An edit made in a terminal's dialog as a technician makes it, and whether the dialog shows it. */
const upperLimit = (value) => {
  const box = (dialog) => dialog.locator('[data-test="analog-upper_limit"] input');
  return { make: (dialog) => typeInto(box(dialog), value), shown: async (dialog) => (await box(dialog).inputValue()) === value };
};
const risingEdgeBox = (dialog) => dialog.locator('[data-test="input-direction-1"]');
const risingEdge = {
  make: (dialog) => risingEdgeBox(dialog).click(),
  shown: async (dialog) => (await risingEdgeBox(dialog).getAttribute('aria-checked')) === 'true',
};

// The upper limits of the current inputs AI1 and AI2 (µA) and the rising edge watched on the
// inputs DI1 and DI2: a record each, and each record as the device then holds it.
const RTU_EDITS = [
  { terminal: 'ai1', edit: upperLimit('18000'), key: 'B3/0', held: '000100000000465000000FA0000003E80032' },
  { terminal: 'ai2', edit: upperLimit('19000'), key: 'B3/1', held: '0101000000004A3800000FA0000003E80032' },
  { terminal: 'd1', edit: risingEdge, key: 'B4/0', held: '00010101' },
  { terminal: 'd2', edit: risingEdge, key: 'B4/1', held: '01010101' },
];
/** Far past the time limit of every frame. */
const RTU_REPLY_DELAY_MS = 2000;

test('an RTU that answers every frame 2 s late is saved, the four records edited on its board alike, and the board keeps them through heartbeats', { skip, timeout: 240_000 }, async () => {
  const device = await freshDevice('rtu');
  const { context, page } = await openPage('rtu');
  await tab(page, 'App Params');
  await page.locator('[data-test="rtu-board"]').waitFor({ timeout: WAIT_MS });
  for (const { terminal, edit } of RTU_EDITS) {
    const dialog = await openReportTab(page, terminal);
    await edit.make(dialog);
    await confirmDialog(dialog);
  }

  // From here on the device hears every frame and answers each one 2 s after it, in the order
  // asked. How soon the save ends is the bench's to measure (bench/slow_device_save_bench.mjs).
  await device.configFault({ reply_delay_ms: RTU_REPLY_DELAY_MS });
  const saved = await pressSave(page);
  assert.equal(saved.saved, true, saved.notice);
  assert.match(saved.notice, /Saved successfully/);
  const state = await device.configState();
  for (const { key, held } of RTU_EDITS) assert.equal(state.values[key]?.toUpperCase(), held, `${key} on the device`);

  // The late answers of the heartbeats change nothing the board shows.
  await device.waitForHeartbeats(3);
  for (const { terminal, edit } of RTU_EDITS) {
    const dialog = await openReportTab(page, terminal);
    assert.equal(await edit.shown(dialog), true, `${terminal} as saved`);
    await confirmDialog(dialog);
  }
  assert.equal(await pendingBar(page).count(), 0);
  await assertNothingToWrite(page);
  await device.configFault({ clear: true });
  await context.close();
});

test('a sensor that answers every live read past its limit keeps each value on its own tile', { skip, timeout: 240_000 }, async () => {
  const device = await freshDevice('sensor');
  const { context, page } = await openPage('sensor');
  const tile = (key) => page.locator(`[data-testid="sensor-panel"] .tile[data-key="${key}"] .tile__value`);
  await waitFor(async () => (await tile('temp').innerText()) === '23.50°C', { what: 'the read temperature' });

  // New readings, and from now on every live read is answered 4.3 s after it, past its 4 s limit.
  await device.configFault({ reply_delay_ms: 4300 });
  await device.configReport({ kind: 'sensor', values: [21.25, 63.5] });
  await device.waitForHeartbeats(3);
  await waitFor(async () => (await tile('temp').innerText()) === '21.25°C', { what: 'the late temperature', timeoutMs: WAIT_MS });
  await device.waitForHeartbeats(2);
  assert.equal(await tile('temp').innerText(), '21.25°C');
  assert.equal(await tile('humi').innerText(), '63.50%');
  assert.equal(await page.locator('[data-testid="device-online"]').innerText(), 'Online');
  await device.configFault({ clear: true });
  await context.close();
});

test('a fraction typed into a one-byte field shows, once saved, as the byte the device took', { skip, timeout: 240_000 }, async () => {
  const device = await freshDevice('sensor');
  const { context, page } = await openPage('sensor');
  const first = field(page, 'lorawan.channel.start').locator('input');
  await typeInto(first, '3.5');
  const saved = await pressSave(page);
  assert.equal(saved.saved, true, saved.notice);
  assert.equal((await device.configState()).values['1B'].toUpperCase(), '0307');
  await device.waitForHeartbeats(3);
  assert.equal(await first.inputValue(), '3');
  assert.equal(await pendingBar(page).count(), 0);
  await assertNothingToWrite(page);
  await context.close();
});
