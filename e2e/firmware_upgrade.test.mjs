// The firmware upgrade as a technician runs it, in Chromium through the door against a simulated
// sensor: from the home page into the device's configuration, the menu's OTA entry opens the
// dialog, an upgrade package built by the tests' own generator is picked in the (scripted) file
// dialog, and the upload runs with its progress to the end. Without the key prefix setting the
// dialog refuses to start and says why; a device that fails to save the image shows its failure.
// The Bluetooth page uploads the same package to a device reached over BlueZ (python-dbusmock on
// a private bus, a relay between the GATT characteristics and the simulator's line).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { APP_IDENTIFIER, appBinary, makeHome, removeHome } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { WAIT_MS, openHome } from './support/browser.mjs';
import { openBluetoothConfig, openSerialConfig } from './support/config_page.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';

const packageTool = appBinary() && path.join(path.dirname(appBinary()), 'zelvoft-ota-package');
const skip = appBinary() && devsimBinary() && existsSync(packageTool) ? false : 'ZELVOFT_BIN (with zelvoft-devsim and zelvoft-ota-package beside it) is not set';
const PREFIX_HEX = '0f1e2d3c4b5a69788796a5b4';
const IMAGE_BYTES = 4000;
const BLOCKS = Math.ceil((IMAGE_BYTES + 4) / 128);
const BLUETOOTH_NAME = 'V-TH10-00A1B2C3D4E5F632';

let devsim;
let bluetoothDevice;
let bench;
let home;
let packagePath;
let imageHex;

before(async () => {
  if (skip) return;
  home = makeHome();
  const downloads = path.join(home, 'downloads');
  mkdirSync(downloads, { recursive: true });
  packagePath = path.join(downloads, 'sensor-boot.bl.ota');
  const imagePath = path.join(downloads, 'sensor-boot.image');
  execFileSync(packageTool, [packagePath, imagePath, 'bootloader', String(IMAGE_BYTES), 'xz']);
  imageHex = readFileSync(imagePath).toString('hex');
  const script = path.join(home, 'dialogs.json');
  writeFileSync(script, JSON.stringify({ open: [packagePath, packagePath] }));

  devsim = await startDevsim();
  await devsim.configLoad('sht3x');
  await devsim.command({ op: 'ota_config', key_prefix: PREFIX_HEX, flash_step_ms: 20 });
  bluetoothDevice = await startDevsim();
  await bluetoothDevice.configLoad('sht3x', { dev_eui: BLUETOOTH_NAME.slice(-16) });
  await bluetoothDevice.command({ op: 'ota_config', key_prefix: PREFIX_HEX, flash_step_ms: 20 });
  bench = await startTestBench({ home, serialPorts: [devsim.port], bluetooth: true, env: { ZELVOFT_DIALOG_SCRIPT: script } });
});

after(async () => {
  await bench?.stop();
  await bluetoothDevice?.stop();
  await devsim?.stop();
  if (home) removeHome(home);
});

function setKeyPrefix(keyPrefix) {
  const folder = path.join(home, 'config', APP_IDENTIFIER);
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'ota_settings.json'), JSON.stringify({ keyPrefix }));
}

/** Every stage and percentage the progress card shows from now on, in order. */
async function recordProgress(page) {
  await page.evaluate(() => {
    const card = document.querySelector('.ota-dialog__progress');
    const head = () => {
      const [stage, percent] = card.firstElementChild.children;
      return { stage: stage.textContent.trim(), percent: Number.parseInt(percent.textContent, 10) };
    };
    window.otaProgress = [head()];
    new MutationObserver(() => window.otaProgress.push(head())).observe(card, { childList: true, characterData: true, subtree: true });
  });
  return () => page.evaluate(() => window.otaProgress);
}

test('a package picked in the dialog is uploaded to the device, refused without the key prefix and failed by a failing device', { skip, timeout: 180_000 }, async () => {
  const { context, page } = await openHome(bench.browser, bench.app);
  await openSerialConfig(page, devsim.port);

  await page.locator('[data-testid="config-menu"]').click();
  await page.locator('.q-menu .q-item', { hasText: 'OTA Upgrade' }).click();
  const dialog = page.locator('.ota-dialog');
  await dialog.getByText('Device OTA Upgrade').waitFor({ timeout: WAIT_MS });
  const progress = dialog.locator('.ota-dialog__progress');
  const start = dialog.getByRole('button', { name: 'Start Upgrade' });
  assert.equal(await start.isDisabled(), true);

  await dialog.getByRole('button', { name: 'Choose Firmware' }).click();
  await dialog.getByText(packagePath).waitFor({ timeout: WAIT_MS });
  const cards = await dialog.locator('.ota-dialog__card').allInnerTexts();
  assert.deepEqual(cards.map((text) => text.split('\n').map((line) => line.trim()).filter(Boolean)), [
    ['File Type', 'Upgrade Package'],
    ['Upgrade Target', 'Bootloader'],
    ['Package Size', `${(readFileSync(packagePath).length / 1024).toFixed(1)} KB`],
  ]);
  assert.match(await progress.innerText(), new RegExp(`Block 0/${BLOCKS}`));

  // No key prefix set: nothing is sent, and the dialog says what to set.
  await start.click();
  const missing = 'The OTA transform key prefix is not set, so no upgrade can start.';
  await progress.getByText(missing).waitFor({ timeout: WAIT_MS });
  assert.equal((await devsim.command({ op: 'ota_state' })).stage, 'idle');

  setKeyPrefix(PREFIX_HEX);
  const shownProgress = await recordProgress(page);
  await start.click();
  await progress.getByText('Upgrade Complete').waitFor({ timeout: 60_000 });
  assert.match(await progress.innerText(), /100%/);
  // The blocks go out with their own percentage, then the flash copy counts again from 0.
  const shown = await shownProgress();
  const sent = shown.filter((entry) => entry.stage === 'Sending Firmware').map((entry) => entry.percent);
  assert.ok(sent.some((value) => value > 0 && value < 100), `no progress between the ends: ${sent}`);
  for (const stage of ['Sending Firmware', 'Waiting For Flash Write']) {
    const percentages = shown.filter((entry) => entry.stage === stage).map((entry) => entry.percent);
    assert.deepEqual(percentages, [...percentages].sort((a, b) => a - b), `${stage}: progress went backwards: ${percentages}`);
  }
  const device = await devsim.command({ op: 'ota_state' });
  assert.equal(device.stage, 'done');
  assert.equal(device.blocks, BLOCKS);
  assert.deepEqual(device.meta, { ...device.meta, len: IMAGE_BYTES, target: 'bootloader', clear: true });
  assert.equal(String(device.image_hex).toLowerCase(), imageHex);

  // The same package to a device that cannot save it.
  await devsim.command({ op: 'ota_config', flash: 'fail' });
  await start.click();
  await progress.getByText('Upgrade Failed').waitFor({ timeout: 60_000 });
  assert.match(await progress.innerText(), /设备保存升级数据失败/);
  assert.equal(await start.isEnabled(), true);

  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden', timeout: WAIT_MS });
  await context.close();
});

test('the Bluetooth page uploads a package over its link', { skip, timeout: 180_000 }, async () => {
  setKeyPrefix(PREFIX_HEX);
  const { context, page } = await openHome(bench.browser, bench.app);
  await openBluetoothConfig(page, bench.bluez, { address: 'C4:7F:51:00:00:3D', name: BLUETOOTH_NAME, port: bluetoothDevice.port });

  await page.locator('[data-testid="config-menu"]').click();
  await page.locator('.q-menu .q-item', { hasText: 'OTA Upgrade' }).click();
  const dialog = page.locator('.ota-dialog');
  await dialog.getByRole('button', { name: 'Choose Firmware' }).click({ timeout: WAIT_MS });
  await dialog.getByText(packagePath).waitFor({ timeout: WAIT_MS });
  await dialog.getByRole('button', { name: 'Start Upgrade' }).click();
  await dialog.locator('.ota-dialog__progress').getByText('Upgrade Complete').waitFor({ timeout: 90_000 });
  const device = await bluetoothDevice.command({ op: 'ota_state' });
  assert.equal(device.stage, 'done');
  assert.equal(String(device.image_hex).toLowerCase(), imageHex);
  await context.close();
});
