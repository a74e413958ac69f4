// The serial assistant as a technician uses it, in Chromium through the door, against the
// device simulator on a pseudo-terminal: open the port, send hex with CR LF, see a device's
// coloured line, reach a long record's time and hex, switch the views, save the log, keep command
// groups across a reload, and see the link go when the device hangs up.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { appBinary, waitFor } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { WAIT_MS, openAppAt } from './support/browser.mjs';
import { startDevsim } from './support/devsim.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';

let bench;
let device;
let savedLog;

before(async () => {
  if (skip) return;
  device = await startDevsim();
  const folder = mkdtempSync(path.join(os.tmpdir(), 'zelvoft-assistant-'));
  savedLog = path.join(folder, 'session.log');
  const script = path.join(folder, 'dialogs.json');
  writeFileSync(script, JSON.stringify({ save: [savedLog] }));
  bench = await startTestBench({ serialPorts: [device.port], env: { ZELVOFT_DIALOG_SCRIPT: script } });
});

after(async () => {
  await bench?.stop();
  await device?.stop();
});

async function openAssistant() {
  const { context, page } = await openAppAt(bench.browser, bench.app, '/desktop/serial-assistant');
  await page.locator('.serial-assistant__settings').waitFor({ timeout: WAIT_MS });
  return { context, page };
}

const rowWith = (page, text) => page.locator('.bubble-viewer__row', { hasText: text });

/** Opens the simulated device's port from the settings panel, with the hex column shown. */
async function openPortShowingHex(page) {
  await page.locator('.serial-assistant__settings').click();
  await page.locator('.assistant-settings__port').click();
  await page.locator('.q-menu .q-item', { hasText: device.port }).click();
  await page.getByText('Show HEX').click();
  await page.locator('.assistant-settings__connect').click();
  await rowWith(page, '[connected]').waitFor({ timeout: WAIT_MS });
}

/** Closes the settings panel and waits until its mask has slid away and no longer covers the log. */
async function closeSettings(page) {
  await page.locator('.assistant-settings__close').click();
  await page.locator('.overlay-mask').waitFor({ state: 'hidden', timeout: WAIT_MS });
}

/**
 * Whether a user can bring the first and the last character of `cell` into view by scrolling the
 * record's own scroller sideways: scrolled towards it, each character must lie inside the viewer
 * and inside the scroller and be the topmost thing drawn there, not hidden by a clipping box.
 */
function endsReachable(cell) {
  return cell.evaluate((element) => {
    const viewer = element.closest('.q-virtual-scroll').getBoundingClientRect();
    const scroller = element.closest('.log-cells__scroller');
    const texts = [];
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.data.trim()) texts.push(node);
    const seen = (node, index) => {
      const range = document.createRange();
      range.setStart(node, index);
      range.setEnd(node, index + 1);
      const own = scroller.getBoundingClientRect();
      const left = Math.max(viewer.left, own.left);
      const right = Math.min(viewer.right, own.right);
      const before = range.getBoundingClientRect();
      scroller.scrollLeft += before.left + before.width / 2 - (left + right) / 2;
      const box = range.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return box.left >= left && box.right <= right && hit !== null && element.contains(hit);
    };
    const first = texts[0];
    const last = texts[texts.length - 1];
    return { first: seen(first, first.data.search(/\S/)), last: seen(last, last.data.trimEnd().length - 1) };
  });
}

/**
 * Where a user finds a long record's time and hex: whether its hex begins inside the viewer before
 * anything is scrolled, and, once the record's scroller is dragged to the end of its hex, whether
 * the row's time and the last hex byte are both inside the viewer and drawn on top there.
 */
function timeAndLastHexByte(row) {
  return row.evaluate((element) => {
    const view = element.closest('.q-virtual-scroll').getBoundingClientRect();
    const hex = element.querySelector('.log-cells__hex');
    const inView = (box) => box.left >= view.left && box.right <= view.right && box.top >= view.top && box.bottom <= view.bottom;
    const scrollers = [];
    for (let node = hex; node !== null; node = node.parentElement) scrollers.push(node);
    for (const node of scrollers) node.scrollLeft = 0;
    const hexBeginsInView = hex.getBoundingClientRect().left < view.right;
    for (const node of scrollers) node.scrollLeft = node.scrollWidth;
    const texts = [];
    const walker = document.createTreeWalker(hex, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.data.trim()) texts.push(node);
    const last = texts[texts.length - 1];
    const range = document.createRange();
    range.setStart(last, last.data.trimEnd().length - 2);
    range.setEnd(last, last.data.trimEnd().length);
    const byte = range.getBoundingClientRect();
    const hit = document.elementFromPoint(byte.left + byte.width / 2, byte.top + byte.height / 2);
    return {
      hexBeginsInView,
      timeInView: inView(element.querySelector('.log-cells__time').getBoundingClientRect()),
      lastByteInView: inView(byte) && hit !== null && hex.contains(hit),
    };
  });
}

// Each received line is one record; its hex takes three columns a byte, far wider than the page.
test('a long record keeps every byte reachable in both viewers', { skip }, async () => {
  const { context, page } = await openAssistant();
  await openPortShowingHex(page);
  await closeSettings(page);

  const line = `${'0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'.repeat(6).slice(0, 192)}<END>\r\n`;
  assert.equal(line.length, 199);
  const record = Buffer.concat([Buffer.from([0x01]), Buffer.from(line)]);
  await device.send(record);

  const expectedHex = [...record].map((byte) => byte.toString(16).toUpperCase().padStart(2, '0')).join(' ');
  for (const [viewer, row] of [
    ['bubble', rowWith(page, '<END>')],
    ['classic', page.locator('.classic-viewer__row', { hasText: '<END>' })],
  ]) {
    if (viewer === 'classic') {
      await page.locator('.serial-assistant__settings').click();
      await page.getByText('Classic View').click();
      await closeSettings(page);
    }
    await row.waitFor({ timeout: WAIT_MS });
    const hex = row.locator('.log-cells__hex');
    assert.equal((await hex.textContent()).trim().replace(/\s+/g, ' '), expectedHex, viewer);
    for (const cell of [row.locator('.log-cells__data'), hex]) {
      assert.deepEqual(await endsReachable(cell), { first: true, last: true }, `${viewer}: ${await cell.getAttribute('class')}`);
    }
    assert.deepEqual(await timeAndLastHexByte(row), { hexBeginsInView: true, timeInView: true, lastByteInView: true }, viewer);
  }

  await page.locator('.serial-assistant__settings').click();
  await page.locator('.assistant-settings__connect').click();
  await page.locator('.assistant-settings__connect', { hasText: 'Open Port' }).waitFor({ timeout: WAIT_MS });
  await context.close();
});

test('a terminal session with the simulated device', { skip }, async () => {
  const { context, page } = await openAssistant();

  await openPortShowingHex(page);
  assert.equal((await device.state()).baud, 115200);
  // Esc closes a side panel as its × does.
  await page.keyboard.press('Escape');
  await page.locator('.assistant-settings').waitFor({ state: 'detached', timeout: WAIT_MS });

  await page.locator('.serial-assistant__send').click();
  await page.locator('.send-panel__input input').fill('01 02');
  await page.locator('.send-panel').getByText('\\r\\n').first().click();
  await page.locator('.send-panel__send').click();
  await device.waitForReceived((bytes) => bytes.equals(Buffer.from([1, 2, 0x0d, 0x0a])));
  await rowWith(page, '01 02 0D 0A').waitFor({ timeout: WAIT_MS });

  await device.send(Buffer.from('\x1b[31mOK\r\n'));
  const red = page.locator('.bubble-viewer__row .log-red', { hasText: 'OK' });
  await red.waitFor({ timeout: WAIT_MS });
  assert.notEqual(await red.evaluate((element) => getComputedStyle(element).color), 'rgb(0, 0, 0)');

  // A new command group outlives a reload.
  await page.locator('.send-panel__new-group').click();
  await page.locator('.q-card', { hasText: 'New Group' }).locator('input').fill('Lab');
  await page.locator('.q-card', { hasText: 'New Group' }).getByText('Confirm').click();
  await page.locator('.q-card', { hasText: 'New Group' }).waitFor({ state: 'detached', timeout: WAIT_MS });

  // A click beside the send panel closes it.
  await page.mouse.click(10, 400);
  await page.locator('.send-panel').waitFor({ state: 'detached', timeout: WAIT_MS });
  await page.locator('.serial-assistant__settings').click();
  await page.getByText('Classic View').click();
  await page.locator('.classic-viewer__row', { hasText: 'OK' }).waitFor({ timeout: WAIT_MS });
  await page.locator('.assistant-settings').getByRole('button', { name: 'Save' }).click();
  await waitFor(async () => {
    try {
      return readFileSync(savedLog, 'utf8').includes('[RX] .[31mOK');
    } catch {
      return false;
    }
  }, { what: 'the saved log' });
  assert.match(readFileSync(savedLog, 'utf8'), /^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[SYS\] \[connected\]$/m);

  await device.hangUp();
  await page.locator('.classic-viewer__row', { hasText: '[serial disconnected]' }).waitFor({ timeout: WAIT_MS });

  await page.reload();
  await page.locator('.serial-assistant__send').click();
  assert.match(await page.locator('.send-panel__group').innerText(), /Lab/);
  await context.close();
});
