// The toolbox pages that need no server, in Chromium against the real back end: the hub opens
// the tool named in its address and keeps one instance per address; the frame generators build,
// list and copy frames.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import loraPacket from 'lora-packet';
import { appBinary, removeHome, startApp } from './support/app.mjs';
import { WAIT_MS, fill, goInApp, hub, launchBrowser, noticeText, openApp, openTool, tool } from './support/toolbox_page.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';

let app;
let browser;

before(async () => {
  if (skip) return;
  app = await startApp();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  if (app) removeHome(app.home);
});

const contentTitle = (page) => hub(page).locator('.tools-hub__content-title').innerText();

test('the hub opens the tool its address names, else the gateway form, and goes back home', { skip }, async () => {
  const { context, page } = await openApp(browser, app);
  await openTool(page, '/desktop/toolbox?tool=modbusTcp', 'modbusTcp');
  assert.equal(await contentTitle(page), 'Modbus TCP Generator');

  await openTool(page, '/desktop/toolbox?tool=noSuchTool', 'gatewayLoad');
  assert.equal(await contentTitle(page), 'Gateway Load');

  await openTool(page, '/desktop/toolbox/gateway-load?tool=modbusRtuServer', 'modbusRtuServer');
  assert.equal(await contentTitle(page), 'Modbus RTU Server');

  await hub(page).locator('.tools-hub__home').click();
  await page.waitForURL((url) => url.pathname === '/home', { timeout: WAIT_MS });
  await context.close();
});

test('the RTU generator previews, lists newest first, warns about bad fields and copies', { skip }, async () => {
  const { context, page } = await openApp(browser, app);
  const generator = await openTool(page, '/desktop/toolbox?tool=modbusRtu', 'modbusRtu');
  const preview = generator.locator('[data-field="preview"] input');
  assert.equal(await preview.inputValue(), '01 03 00 00 00 01 84 0A');
  assert.equal(await generator.locator('[data-action="clear-history"]').count(), 0);

  await generator.locator('[data-action="generate"]').click();
  await noticeText(page, 'Modbus RTU frame generated');
  await fill(generator.locator('[data-field="functionCode"]'), '06');
  await fill(generator.locator('[data-field="register"]'), '0001');
  await fill(generator.locator('[data-field="data"]'), '000a');
  assert.equal(await preview.inputValue(), '01 06 00 01 00 0A 58 0D');
  await generator.locator('[data-action="generate"]').click();
  assert.deepEqual(await generator.locator('[data-history-entry]').allInnerTexts(), [
    '01 06 00 01 00 0A 58 0D',
    '01 03 00 00 00 01 84 0A',
  ].map((frame) => `${frame}\ncontent_copy`));

  await fill(generator.locator('[data-field="address"]'), '1');
  assert.equal(await preview.inputValue(), '');
  await generator.locator('[data-action="generate"]').click();
  await noticeText(page, 'Address and function code must be 1-byte HEX');
  assert.equal(await generator.locator('[data-history-entry]').count(), 2);

  await fill(generator.locator('[data-field="address"]'), '01');
  await generator.locator('[data-action="copy-preview"]').click();
  await noticeText(page, 'Copied to clipboard');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '01 06 00 01 00 0A 58 0D');

  await generator.locator('[data-action="clear-history"]').click();
  await generator.getByText("Click 'Generate Frame' to see results here").waitFor({ timeout: WAIT_MS });
  assert.equal(await generator.locator('[data-action="clear-history"]').count(), 0);
  await context.close();
});

test('the TCP generator counts the unit and the PDU in its length field', { skip }, async () => {
  const { context, page } = await openApp(browser, app);
  const generator = await openTool(page, '/desktop/toolbox?tool=modbusTcp', 'modbusTcp');
  const preview = generator.locator('[data-field="preview"] input');
  assert.equal(await preview.inputValue(), '00 01 00 00 00 06 01 03 00 00 00 01');
  await fill(generator.locator('[data-field="functionCode"]'), '10');
  await fill(generator.locator('[data-field="data"]'), '0001 0002');
  assert.equal(await preview.inputValue(), '00 01 00 00 00 08 01 10 00 00 00 01 00 02');
  await fill(generator.locator('[data-field="transactionId"]'), '1');
  await generator.locator('[data-action="generate"]').click();
  await noticeText(page, 'Transaction ID must be 2 bytes (4 hex digits)');
  await context.close();
});

test('each toolbox address keeps its own hub with its tools as they were left', { skip }, async () => {
  const { context, page } = await openApp(browser, app);
  let generator = await openTool(page, '/desktop/toolbox?tool=modbusRtu', 'modbusRtu');
  await fill(generator.locator('[data-field="data"]'), '00 02');
  await generator.locator('[data-action="generate"]').click();
  // Another tool and back: the generator keeps its fields and history.
  await hub(page).locator('[data-tool="modbusTcp"]').click();
  await hub(page).locator('[data-tool="modbusRtu"]').click();
  assert.equal(await generator.locator('[data-history-entry]').count(), 1);

  await goInApp(page, '/home');
  generator = await openTool(page, '/desktop/toolbox?tool=modbusRtu', 'modbusRtu');
  assert.equal(await generator.locator('[data-field="data"] input').inputValue(), '00 02');
  assert.equal(await generator.locator('[data-history-entry]').count(), 1);

  // Another address builds a hub of its own, whose generator starts afresh.
  await openTool(page, '/desktop/toolbox?tool=lorawanParser', 'lorawanParser');
  await hub(page).locator('[data-tool="modbusRtu"]').click();
  generator = tool(page, 'modbusRtu');
  assert.equal(await generator.locator('[data-field="data"] input').inputValue(), '00 01');
  assert.equal(await generator.locator('[data-history-entry]').count(), 0);
  await context.close();
});

test('the packet parser shows the fields of a frame, checks its MIC and decrypts it', { skip }, async () => {
  const keys = { nwk: '44024241ED4CE9A68C6A8BC055233FD3', app: 'EC925802AE430CA77FD3DD73CB2CC588' };
  const frame = loraPacket
    .fromFields(
      { MType: 'Confirmed Data Up', DevAddr: Buffer.from('26011BDA', 'hex'), FCnt: 2, FPort: 5, payload: Buffer.from('<b>hi</b>') },
      Buffer.from(keys.app, 'hex'),
      Buffer.from(keys.nwk, 'hex'),
    )
    .getPHYPayload()
    .toString('hex')
    .toUpperCase();

  const { context, page } = await openApp(browser, app);
  const parser = await openTool(page, '/desktop/toolbox?tool=lorawanParser', 'lorawanParser');
  const value = (name) => parser.locator(`[data-row="${name}"] .packet-parser__row-value`).innerText();
  const description = (name) => parser.locator(`[data-row="${name}"] .packet-parser__row-desc`).innerText();
  await parser.getByText('Please enter hex payload to parse').waitFor({ timeout: WAIT_MS });

  await fill(parser.locator('[data-field="payload"]'), `0x${frame}`);
  await parser.locator('[data-action="parse"]').click();
  await noticeText(page, 'Invalid HEX format (length must be even)');

  // Blanks between the bytes are ignored.
  await fill(parser.locator('[data-field="payload"]'), frame.match(/../g).join(' '));
  await parser.locator('[data-action="parse"]').click();
  assert.equal(await parser.locator('[data-field="typeLabel"]').innerText(), 'Confirmed Data Up');
  assert.equal(await value('DevAddr'), '26011BDA');
  assert.equal(await description('MIC check'), 'Please fill 16-byte NwkSKey');

  await fill(parser.locator('[data-field="nwkSKey"]'), keys.nwk);
  await fill(parser.locator('[data-field="appSKey"]'), keys.app.match(/../g).join(':'));
  await parser.locator('[data-action="parse"]').click();
  assert.equal(await description('MIC (computed)'), 'Valid');
  // Decrypted device data is shown as text, never as markup.
  assert.equal(await value('FRMPayload (decrypted)'), Buffer.from('<b>hi</b>').toString('hex').toUpperCase());
  assert.equal(await parser.locator('.packet-parser__rows b').count(), 0);

  // A key of the wrong size goes back to the value it had.
  await fill(parser.locator('[data-field="nwkSKey"]'), '0011');
  await noticeText(page, 'Must be exactly 16 bytes of HEX');
  assert.equal(await parser.locator('[data-field="nwkSKey"] input').inputValue(), keys.nwk.match(/../g).join(' '));

  await parser.locator('[data-action="clear"]').click();
  assert.equal(await parser.locator('[data-field="typeLabel"]').innerText(), '-');
  assert.equal(await parser.locator('[data-field="nwkSKey"] input').inputValue(), '');
  await context.close();
});
