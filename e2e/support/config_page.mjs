// From the home page to a device's configuration page, over serial or over Bluetooth (BlueZ mock
// with a relay to the device simulator), waiting until the page has read the device; typing into
// its fields and saving them as a user does.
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

/**
 * Chooses the home page's Bluetooth panel, which starts a search; resolves once the adapter
 * discovers for this search, not for one an earlier page started.
 */
export async function startBluetoothSearch(page, bluez) {
  const before = await bluez.calls('/org/bluez/hci0', 'StartDiscovery');
  await page.locator('[data-panel="bluetoothConfig"]').click();
  await waitFor(async () => (await bluez.calls('/org/bluez/hci0', 'StartDiscovery')) > before, { what: 'the discovery' });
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

/** Types as a user does: click into the field, replace its text key by key, leave with Tab. */
export async function typeInto(input, text) {
  await input.click();
  await input.press('Control+A');
  await input.press('Backspace');
  await input.pressSequentially(text);
  await input.press('Tab');
}

/**
 * Presses Save and waits for its outcome as the page tells it: the restart notice of a success
 * ("Saved successfully"), answered with Restart Later, or the failure notice. Resolves with
 * { saved, notice } — the notice's text.
 */
export function pressSave(page) {
  return saveBy(page, page.locator('[data-testid="save"]'));
}

/** As pressSave, with the button that starts the save (Save, or Import and Save of the transfer dialog). */
export async function saveBy(page, button) {
  const success = page.locator('.app-toast--restart-required');
  const failure = page.locator('.q-notification.app-toast--error');
  // A notice of an earlier save would pass for this one's.
  await waitFor(async () => (await success.count()) + (await failure.count()) === 0, { what: 'the earlier notices to go', timeoutMs: WAIT_MS });
  await button.click();
  const outcome = success.or(failure).first();
  await outcome.waitFor({ timeout: WAIT_MS });
  const saved = (await success.count()) > 0;
  const notice = await outcome.innerText();
  if (saved) await success.getByText('Restart Later').click();
  return { saved, notice };
}

/**
 * The save command preview of the page's menu, with nothing edited since the save: the form
 * and the model of the device, compared as a save compares them, leave nothing to write.
 */
export async function assertNothingToWrite(page) {
  await page.locator('[data-testid="config-menu"]').click();
  await page.locator('[data-testid="menu-show-commands"]').click();
  const nothing = page.locator('.q-notification.app-toast--warning', { hasText: 'No pending changes to generate commands' });
  const preview = page.locator('[data-testid="command-preview"]');
  await nothing.or(preview).first().waitFor({ timeout: WAIT_MS });
  if ((await preview.count()) > 0) {
    const frames = await preview.locator('pre').allInnerTexts();
    await preview.getByText('Confirm').click();
    throw new Error(`the page would write again after the save: ${frames.join(' | ')}`);
  }
}

/** A field of the form by the data path it edits. */
export const field = (page, dataPath) => page.locator(`[data-path="${dataPath}"]`);
export const openTab = (page, name) => page.getByRole('tab', { name }).click();
export const pendingBar = (page) => page.locator('[data-testid="pending-bar"]');
/** Whether the field is marked as changed, that is waiting to be saved. */
export const isMarked = async (page, dataPath) => (await field(page, dataPath).locator('.field-changed-label').count()) > 0;
/** The text a payload box shows for these bytes: upper-case pairs separated by blanks. */
export const spacedHex = (hex) => hex.toUpperCase().match(/../g).join(' ');
