// The RTU rules in Chromium through the door against simulated RTUs on pseudo-terminals: the
// home page finds a four-relay KM44 and a two-output KM41, the configuration page reads them,
// the heartbeat interval, a relay's pulse and a linkage rule edited on the terminal board are
// saved, held by the device and still shown by the board after a few heartbeats, an output
// switched from the board reaches the device once (a toggle whose answer is lost is never sent
// again), and the uplink packets the devices push are previewed as they arrive, in their 32-
// and 18-byte forms, with the model named as marked in English and in Chinese alike. Ports are
// links to the simulators' terminals.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appBinary, waitFor } from './support/app.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import { assertNothingToWrite, openSerialConfig, pressSave, typeInto } from './support/config_page.mjs';
import { devsimBinary } from './support/devsim.mjs';
import { useSimulatedBench } from './support/simulated_bench.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const PROFILES = { km44: ['rtu_km44', '00A1B2C3D4E5F644'], km41: ['rtu_km41', '00A1B2C3D4E5F641'] };

const setup = useSimulatedBench(PROFILES, skip);

/** Home → the device's Configure → its configuration read; the page, on its application tab. */
async function configure(name) {
  const { context, page } = await openHome(setup.bench.browser, setup.bench.app);
  await openSerialConfig(page, setup.ports[name]);
  await page.getByRole('tab', { name: 'App Params' }).click();
  await page.locator('[data-test="rtu-board"]').waitFor({ timeout: WAIT_MS });
  return { context, page };
}

const preview = (page) => page.locator('[data-testid="device-card"]');
/** Opens the preview's fields, which show on request once a packet is there. */
const showFields = (page) => preview(page).locator('[data-test="packet-fields-toggle"]').click({ timeout: WAIT_MS });
/** The value text of the preview's segment with this label, e.g. "Relay 2 (1B)". */
const segmentValue = (page, label) =>
  preview(page).locator('[data-test="packet-segment"]', { hasText: label }).locator('[data-test="segment-value"]').innerText();

/** The bar menu's language submenu; the choice closes both menus. */
async function chooseLanguage(page, language) {
  await page.locator('.bar-menu-btn').click();
  await page.locator('[data-menu-item="language"]').click();
  await page.locator(`[data-language="${language}"]`).click();
  await page.locator('.app-popover-card').first().waitFor({ state: 'detached', timeout: WAIT_MS });
}

/** The settings dialog of relay 3, from its terminal on the board. */
async function openRelay3(page) {
  await page.locator('[data-test="target-rt_3"]').click();
  const dialog = page.locator('[data-test="rtu-channel-dialog"]');
  assert.match(await dialog.locator('header').innerText(), /Relay 3 Settings/);
  return dialog;
}

async function choose(page, select, option) {
  await page.locator(`[data-test="${select}"]`).click();
  await page.locator('.card-select__menu .q-item').getByText(option, { exact: true }).click();
}

test('the board shows whole under the packet preview at 1366 × 768, and keeps the page\'s text size at 1920 × 1080', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await configure('km44');
  await preview(page).locator('[data-test="packet-total"]').waitFor({ timeout: WAIT_MS });
  const lowestDot = await page.locator('.rtu-board__dot').evaluateAll((dots) => Math.max(...dots.map((dot) => dot.getBoundingClientRect().bottom)));
  assert.ok(lowestDot <= 768, `the board's lowest pin ends at ${lowestDot}px`);

  await page.setViewportSize({ width: 1920, height: 1080 });
  await waitFor(async () => (await page.locator('.rtu-board').evaluate((board) => board.clientWidth)) > 1500, { what: 'the wider board' });
  await page.waitForTimeout(100);
  // Drawn height over laid-out height (whole pixels, hence the margin): the board's own scale
  // times the texts' counter-scale, which leaves the texts at the size of the page's.
  const oversized = await page.locator('.rtu-board__label, .rtu-board__title, .rtu-board__period').evaluateAll((texts) =>
    texts
      .map((text) => ({ text: text.innerText.split('\n')[0], scale: text.getBoundingClientRect().height / text.offsetHeight }))
      .filter(({ scale }) => Math.abs(scale - 1) > 0.07),
  );
  assert.deepEqual(oversized, []);
  await context.close();
});

test('the heartbeat interval, a relay\'s pulse and a linkage rule edited on the terminal board are saved, held by the device and kept by the board through heartbeats', { skip, timeout: 180_000 }, async () => {
  const device = setup.devices.km44;
  const { context, page } = await configure('km44');
  const interval = page.locator('[data-test="heartbeat-interval"] input');
  assert.equal(await interval.inputValue(), '60');
  await typeInto(interval, '120');

  const dialog = await openRelay3(page);
  const pulse = dialog.locator('[data-test="pulse-ms"] input');
  assert.equal(await pulse.inputValue(), '1000');
  await typeInto(pulse, '2500');
  await dialog.locator('[data-test="tab-linkage"]').click();
  await dialog.locator('[data-test="rule-slot-1"]').click();
  await dialog.locator('[data-test="rule-enable"]').click();
  await choose(page, 'trigger-source', 'Input3 (DI3)');
  await choose(page, 'trigger-condition', 'Both Directions');
  await choose(page, 'rule-action', 'Toggle');
  await dialog.locator('[data-test="dialog-confirm"]').click();
  await dialog.waitFor({ state: 'detached', timeout: WAIT_MS });
  // The rule's terminals are marked as changed until the save.
  assert.match(await page.locator('[data-test="pin-NO"]').nth(2).locator('.rtu-board__label').getAttribute('class'), /field-changed-label/);

  await device.configClearSets();
  const { saved, notice } = await pressSave(page);
  assert.equal(saved, true, notice);
  await page.locator('[data-testid="pending-bar"]').waitFor({ state: 'detached', timeout: WAIT_MS });
  const state = await device.configState();
  // Each RTU setting travels alone: the base settings, relay 3 (index 2), and its rule 2
  // (index 1), linkage record 9.
  assert.deepEqual(state.sets.map((set) => [set.instr, set.code]).sort(), [['B0', 0], ['B1', 0], ['B2', 0]]);
  assert.match(state.values.B0.toUpperCase(), /^000078/);
  assert.match(state.values['B1/2'].toUpperCase(), /^0201010009C4/);
  assert.equal(state.values['B2/9'].toUpperCase(), '020101060302');
  await assertNothingToWrite(page);

  await device.waitForHeartbeats(3);
  assert.equal(await interval.inputValue(), '120');
  assert.equal(await page.locator('[data-testid="pending-bar"]').count(), 0);
  const again = await openRelay3(page);
  assert.equal(await again.locator('[data-test="pulse-ms"] input').inputValue(), '2500');
  await again.locator('[data-test="tab-linkage"]').click();
  await again.locator('[data-test="rule-slot-1"]').click();
  assert.equal(await again.locator('[data-test="rule-enable"]').getAttribute('aria-checked'), 'true');
  await again.locator('[data-test="dialog-confirm"]').click();
  await again.waitFor({ state: 'detached', timeout: WAIT_MS });
  assert.equal(await page.locator('[data-testid="pending-bar"]').count(), 0);
  await context.close();
});

test('an output switched from the board reaches the device once, and a lost toggle is not sent again', { skip, timeout: 180_000 }, async () => {
  const device = setup.devices.km44;
  const { context, page } = await configure('km44');
  await showFields(page);
  await waitFor(async () => (await segmentValue(page, 'Relay 2 (1B)')) === 'Open', { what: 'relay 2 shown open', timeoutMs: WAIT_MS });
  const controlsBefore = (await device.configState()).output_controls.length;

  await page.locator('[data-test="output-menu-1"]').click();
  await page.locator('[data-test="output-action-2"]').click();
  // The device pushes an event packet with the output's change, which the preview shows.
  await waitFor(async () => (await segmentValue(page, 'Relay 2 (1B)')) === 'Closed', { what: 'relay 2 shown closed', timeoutMs: WAIT_MS });
  let state = await device.configState();
  assert.deepEqual(state.output_controls.slice(controlsBefore), [{ channel: 1, action: 2, code: 0 }]);
  assert.deepEqual(state.outputs, [0, 1, 0, 0]);
  // Closed now: the menu no longer offers Close.
  await page.locator('[data-test="output-menu-1"]').click();
  assert.equal(await page.locator('[data-test="output-action-1"]').getAttribute('aria-disabled'), 'true');
  await page.keyboard.press('Escape');

  // The device carries out the next toggle but its answer is lost. Heartbeats go unanswered
  // meanwhile, so the lost answer is the control's.
  await device.configFault({ silent_heartbeats: true, drop_replies: 1 });
  await page.locator('[data-test="output-menu-1"]').click();
  await page.locator('[data-test="output-action-2"]').click();
  await waitFor(async () => (await device.configState()).dropped_replies === 1, { what: 'the lost answer', timeoutMs: WAIT_MS });
  await device.configFault({ clear: true });
  // The page gives the control up and polls again: the heartbeats answered after it show the
  // output back open, switched once.
  await waitFor(async () => (await segmentValue(page, 'Relay 2 (1B)')) === 'Open', { what: 'relay 2 shown open again', timeoutMs: WAIT_MS });
  state = await device.configState();
  assert.deepEqual(state.output_controls.slice(controlsBefore), [
    { channel: 1, action: 2, code: 0 },
    { channel: 1, action: 2, code: 0 },
  ]);
  assert.deepEqual(state.outputs, [0, 0, 0, 0]);
  await waitFor(() => setup.bench.app.logText().includes('RTU relay control failed: '), { what: 'the logged failure', timeoutMs: WAIT_MS });
  await context.close();
});

test('uplink packets are previewed as they arrive, 32 bytes from a KM44 and 18 from a KM41', { skip, timeout: 180_000 }, async () => {
  for (const [name, total, segments, model] of [
    ['km44', '32B', 27, 'RTU KM44'],
    ['km41', '18B', 15, 'RTU KM41'],
  ]) {
    const device = setup.devices[name];
    const { context, page } = await configure(name);
    await waitFor(async () => (await preview(page).locator('[data-test="packet-total"]').count()) === 1, { what: 'a packet', timeoutMs: WAIT_MS });
    assert.equal(await preview(page).locator('[data-test="packet-total"]').innerText(), total);
    await showFields(page);
    assert.equal(await preview(page).locator('[data-test="packet-segment"]').count(), segments);
    assert.equal(await segmentValue(page, 'Device Type (1B)'), model);

    await device.configReport({ kind: 'rtu_packet', analogs: name === 'km44' ? [21000, 4000, 7500, 0] : [21000, 7500], inputs: [1, 0] });
    await waitFor(async () => (await segmentValue(page, 'Current 1 (2B)')) === '21.000 mA', { what: 'the pushed current', timeoutMs: WAIT_MS });
    assert.equal(await segmentValue(page, 'Voltage 1 (2B)'), '7.500 V');
    assert.equal(await segmentValue(page, 'Digital Input 1 (1B)'), 'Closed');
    const hex = (await preview(page).locator('[data-test="packet-hex"]').innerText()).split(' ');
    assert.equal(hex.length, Number.parseInt(total, 10));
    // On the board: AI1 above its upper limit of 20 mA is shown in the warning tone.
    const ai1 = page.locator('[data-test="pin-AI1"] .rtu-board__live');
    assert.equal((await ai1.innerText()).replace(/\s+/g, ' ').trim(), '21.000 mA');
    assert.match(await ai1.getAttribute('class'), /rtu-board__live--warn/);

    // A transmit notice lights the indicator and starts the countdown to the next heartbeat.
    await device.configReport({ kind: 'tx_notify', port: 2, length: total === '18B' ? 18 : 32, next_heartbeat_ms: 30_000 });
    await waitFor(async () => /^\d+s$/.test(await preview(page).locator('[data-test="heartbeat-badge"]').innerText()), { what: 'the countdown', timeoutMs: WAIT_MS });
    const seconds = Number.parseInt(await preview(page).locator('[data-test="heartbeat-badge"]').innerText(), 10);
    assert.ok(seconds > 20 && seconds <= 30, `countdown ${seconds}s`);

    // The model is named by its marking, which no language translates.
    await chooseLanguage(page, 'zh');
    assert.equal(await segmentValue(page, '设备类型 (1B)'), model);
    await context.close();
  }
});
