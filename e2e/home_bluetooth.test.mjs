// The home dashboard's Bluetooth side in Chromium through the door, against BlueZ (the
// python-dbusmock template on a private bus made the back end's system bus): the panel lists
// only the maker's devices, the manual dialog's card lists every device and filters by the
// search text, and a device connected from the card opens the Bluetooth configuration page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appBinary, waitFor } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import { startBluetoothSearch } from './support/config_page.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';
const MAKER = { address: 'C4:7F:51:00:00:3A', name: 'V-AB-0123456789ABCDEF' };
const OTHER = { address: 'C4:7F:51:00:00:3B', name: 'Vork Sensor' };

test('the Bluetooth panel and the manual Bluetooth dialog find, filter and connect devices', { skip, timeout: 180_000 }, async () => {
  const bench = await startTestBench({ bluetooth: true });
  const { app, bluez } = bench;
  try {
    const { context, page } = await openHome(bench.browser, app);

    // Choosing the panel starts a search by itself.
    await startBluetoothSearch(page, bluez);
    await bluez.addDevice(OTHER.address, OTHER.name);
    await bluez.addDevice(MAKER.address, MAKER.name);
    const panel = page.locator('[data-testid="bluetooth-panel"]');
    await panel.getByText(MAKER.name).waitFor({ timeout: WAIT_MS });
    assert.equal(await panel.getByText(OTHER.name).count(), 0, 'a device without the maker name is not on the panel');

    await page.locator('[data-testid="bluetooth-manual"]').click();
    const dialog = page.locator('[data-testid="bluetooth-manual-dialog"]');
    const rows = dialog.locator('[data-testid="bluetooth-card-row"]');
    await waitFor(async () => (await rows.count()) === 2, { what: 'both devices in the card' });
    assert.match(await rows.nth(0).innerText(), new RegExp(MAKER.name));
    assert.match(await dialog.innerText(), /Bluetooth List \(2\)/);

    const search = dialog.locator('input');
    await search.fill('  SENSOR ');
    await waitFor(async () => (await rows.count()) === 1, { what: 'the filtered list' });
    assert.match(await rows.nth(0).innerText(), new RegExp(OTHER.address));
    await search.fill('[(*');
    await dialog.getByText('No matching devices').waitFor({ timeout: WAIT_MS });
    await search.fill('3b');

    await rows.nth(0).click();
    await page.waitForURL('**/desktop/bluetooth-config', { timeout: WAIT_MS });
    await dialog.waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.deepEqual((await app.invoke('get_bluetooth_status')).body, true);
    await context.close();
  } finally {
    await bench.stop();
  }
});
