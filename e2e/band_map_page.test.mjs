// The band map on the serial configuration page in Chromium through the door, against a
// simulated DTU: a scan draws the channels it reports, and after Stop the map says Idle and Start
// can be chosen again, even when results the device measured before the stop arrive late. A
// double click on Start starts one scan, and a scan the device ends by itself, also in the answer
// to its start, lets the heartbeat reach the device again.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { appBinary } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import { openSerialConfig } from './support/config_page.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';

let bench;
let device;

/** The heartbeat period of a DTU. */
const HEARTBEAT_MS = 5000;

async function openBandMap(page) {
  await page.locator('[data-testid="config-menu"]').click();
  await page.locator('.q-menu .q-item', { hasText: 'Band Map' }).click();
  await page.getByText('Band Map Scan').waitFor({ timeout: WAIT_MS });
}

before(async () => {
  if (skip) return;
  device = await startDevsim();
  await device.configLoad('dtu', { dev_eui: '00A1B2C3D4E5F621' });
  bench = await startTestBench({ serialPorts: [device.port] });
});

after(async () => {
  await bench?.stop();
  await device?.stop();
});

test('a band scan is drawn, stopped and can be started again', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await openSerialConfig(page, device.port);
  await openBandMap(page);
  await page.getByRole('button', { name: 'Start' }).click();
  await page.getByText('Band scan started').waitFor({ timeout: WAIT_MS });
  const drawn = page.locator('.scan-grid__cell:not(.scan-grid__cell--empty)');
  await drawn.first().waitFor({ timeout: WAIT_MS });
  await page.getByRole('button', { name: 'Stop' }).click();
  await page.getByText('Band scan stopped').waitFor({ timeout: WAIT_MS });
  // Results the device measured before the stop may still come in.
  await page.waitForTimeout(1000);
  assert.ok((await drawn.count()) > 0);
  assert.equal(await page.getByText('Idle', { exact: true }).first().isVisible(), true);
  assert.equal(await page.getByRole('button', { name: 'Start' }).isEnabled(), true);
  await context.close();
});

test('a double click on Start starts one scan; after the device ends it, the heartbeat reaches the device again', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await openSerialConfig(page, device.port);
  await openBandMap(page);
  const startsBefore = (await device.configState()).scan_starts;
  await page.getByRole('button', { name: 'Start' }).dblclick();
  await page.getByText('Band scan started').first().waitFor({ timeout: WAIT_MS });
  const state = page.locator('[data-test="scan-state"]');
  await state.filter({ hasText: 'Running' }).waitFor({ timeout: WAIT_MS });
  // A second start would follow the first one's answer within a few hundred milliseconds.
  await page.waitForTimeout(1500);
  assert.equal((await device.configState()).scan_starts - startsBefore, 1);

  await device.configReport({ kind: 'scan_end', error: 2 });
  await state.filter({ hasText: 'Idle' }).waitFor({ timeout: WAIT_MS });
  await device.waitForHeartbeats(1, { timeoutMs: 3 * HEARTBEAT_MS });
  assert.equal(await state.textContent().then((text) => text.trim()), 'Idle');
  assert.equal(await page.getByRole('button', { name: 'Start' }).isEnabled(), true);
  await context.close();
});

test('a scan the device ends in the answer to its start is over: the map says Idle and the heartbeat comes back', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await openSerialConfig(page, device.port);
  await openBandMap(page);
  const state = page.locator('[data-test="scan-state"]');
  for (const reply of ['ends_with_error', 'not_running']) {
    await device.configFault({ clear: true, scan_start_reply: reply });
    const startsBefore = (await device.configState()).scan_starts;
    await page.getByRole('button', { name: 'Start' }).click();
    await page.getByText('Failed to start band scan').first().waitFor({ timeout: WAIT_MS });
    assert.equal((await device.configState()).scan_starts - startsBefore, 1, reply);
    await device.waitForHeartbeats(1, { timeoutMs: 3 * HEARTBEAT_MS });
    assert.equal(await state.textContent().then((text) => text.trim()), 'Idle', reply);
    assert.equal(await page.getByRole('button', { name: 'Start' }).isEnabled(), true, reply);
  }
  await device.configFault({ clear: true });
  await context.close();
});
