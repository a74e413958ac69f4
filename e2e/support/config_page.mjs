// From the home page to a device's configuration page, over serial or over Bluetooth (BlueZ mock
// with a relay to the device simulator), waiting until the page has read the device.
import { waitFor } from './app.mjs';
import { WAIT_MS } from './browser.mjs';

/** The first automatic search of the ports may take a while on a busy machine. */
const SEARCH_WAIT_MS = 60_000;

async function waitForConfigurationRead(page) {
  await page.locator('[data-testid="device-eui"]').waitFor({ timeout: WAIT_MS });
  await page.locator('.activity-mask').waitFor({ state: 'detached', timeout: WAIT_MS });
}

/** The home page's card of the serial device on `port` → Configure → its configuration read. */
export async function openSerialConfig(page, port) {
  const card = page.locator(`[data-testid="candidate-card"][data-port="${port}"]`);
  await card.waitFor({ timeout: SEARCH_WAIT_MS });
  await card.locator('[data-testid="configure"]').click();
  await page.waitForURL('**/desktop/serial-config', { timeout: WAIT_MS });
  await waitForConfigurationRead(page);
}

/** Chooses the home page's Bluetooth panel, which starts a search; resolves once the adapter discovers. */
export async function startBluetoothSearch(page, bluez) {
  await page.locator('[data-panel="bluetoothConfig"]').click();
  await waitFor(async () => (await bluez.calls('/org/bluez/hci0', 'StartDiscovery')) >= 1, { what: 'the discovery' });
}

/**
 * The Bluetooth panel's search finds the device `name` at `address`, whose characteristics are
 * relayed to the simulator on `port`; Configure connects and reads it. Resolves with the device's
 * object path on the mock.
 */
export async function openBluetoothConfig(page, bluez, { address, name, port }) {
  await startBluetoothSearch(page, bluez);
  const devicePath = await bluez.addDevice(address, name);
  await bluez.relayTo(devicePath, port);
  const card = page.locator('.candidate-card', { hasText: name });
  await card.waitFor({ timeout: WAIT_MS });
  await card.getByRole('button', { name: 'Configure' }).click();
  await page.waitForURL('**/desktop/bluetooth-config', { timeout: WAIT_MS });
  await waitForConfigurationRead(page);
  return devicePath;
}
