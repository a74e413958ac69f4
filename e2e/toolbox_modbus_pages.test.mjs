// The toolbox's tools that need the back end's toolbox, in Chromium against the real back end:
// the gateway-load form; the Modbus TCP server page while an outside client (mbpoll) writes its
// registers, and the TCP client page against that server; a TCP server stopped from the page of
// another toolbox address than the one that started it; the RTU server and client pages talking
// over a null-modem pair of pseudo-terminals.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, symlinkSync, unlinkSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { appBinary, waitFor } from './support/app.mjs';
import { startTestBench } from './support/test_bench.mjs';
import { openPtyPair } from './support/pty_pair.mjs';
import { WAIT_MS, choose, fill, goInApp, hub, noticeText, openApp, openTool, tool } from './support/toolbox_page.mjs';

const run = promisify(execFile);
const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';

let bench;
let ptys;
let folder;
/** A listed port name that a test points at a line of its own. */
let spareLink;

before(async () => {
  if (skip) return;
  ptys = await openPtyPair();
  folder = mkdtempSync(path.join(os.tmpdir(), 'zelvoft-toolbox-'));
  spareLink = path.join(folder, 'ttyspare');
  bench = await startTestBench({ serialPorts: [ptys.first, ptys.second, spareLink] });
});

after(async () => {
  await bench?.stop();
  ptys?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

/**
 * The application's home page, once the search of the listed ports that it started has ended:
 * the search opens every port it probes, so a server opening one of them meanwhile would find
 * it busy. A search still running from an earlier page ends when this one starts, so only a
 * search that began after the page opened counts.
 */
async function openAppAfterItsSearch() {
  const logBefore = bench.app.logText().length;
  const opened = await openApp(bench.browser, bench.app);
  await waitFor(
    () => {
      const since = bench.app.logText().slice(logBefore);
      const started = [...since.matchAll(/serial auto-detect start: session=(\d+)/g)].map((match) => Number(match[1]));
      return started.length > 0 && since.includes(`serial auto-detect complete: session=${Math.max(...started)}`);
    },
    { what: "the home page's search of the ports", timeoutMs: 120_000 },
  );
  return opened;
}

async function freeTcpPort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** mbpoll as the outside Modbus TCP client, with 0-based holding register addresses. */
function mbpoll(port, address, ...values) {
  return run('mbpoll', ['-m', 'tcp', '-p', String(port), '-a', '1', '-t', '4', '-0', '-r', String(address), '-1', '127.0.0.1', ...values.map(String)]);
}

/** The values a server page lists on its shown tab, by address. */
async function listedRegisters(page) {
  return page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('.tools-hub [data-address]')]
        .filter((row) => row.offsetParent !== null)
        .map((row) => [row.getAttribute('data-address'), row.querySelector('input').value]),
    ),
  );
}

async function lastLogEntry(client) {
  const entry = client.locator('[data-log-entry]').first();
  return entry.innerText();
}

test('the gateway form calculates with the starting values and corrects its fields', { skip }, async () => {
  const { context, page } = await openApp(bench.browser, bench.app);
  const gateway = await openTool(page, '/desktop/toolbox/gateway-load', 'gatewayLoad');
  const resultOf = (key) => gateway.locator(`[data-result="${key}"] .gateway-load__row-value`).innerText();

  await gateway.locator('.gateway-load__calculate').click();
  await noticeText(page, 'Calculation complete');
  assert.deepEqual(
    await Promise.all(['toa', 'up_max', 'up_min', 'up_rec', 'down'].map(resultOf)),
    ['102.656 ms', '4676', '883', '2338', '584'],
  );

  await choose(page, gateway.locator('[data-field="typ"]'), 'Edge Gateway');
  await gateway.locator('.gateway-load__calculate').click();
  await waitFor(async () => (await resultOf('up_max')) === '500', { what: 'the edge gateway cap' });
  assert.deepEqual(await Promise.all(['up_max', 'up_min', 'up_rec', 'down'].map(resultOf)), ['500', '500', '500', '500']);

  // A period below the range is sent as 1 s: one uplink per second fits few devices.
  await fill(gateway.locator('[data-field="period"]'), '0');
  await gateway.locator('.gateway-load__calculate').click();
  await waitFor(async () => (await resultOf('up_max')) === '78', { what: 'the result of a 1 s period' });
  assert.equal(await gateway.locator('[data-field="period"] input').inputValue(), '1');

  await choose(page, gateway.locator('[data-field="sf"]'), 'SF10');
  assert.equal(await gateway.locator('[data-field="payloadHint"]').innerText(), 'Current SF max payload: 51 B');
  await context.close();
});

test('the TCP server page follows an outside client and the TCP client page reads it', { skip }, async () => {
  const port = await freeTcpPort();
  const { context, page } = await openApp(bench.browser, bench.app);
  const server = await openTool(page, '/desktop/toolbox?tool=modbusTcpServer', 'modbusTcpServer');
  await fill(server.locator('[data-field="port"]'), String(port));
  await server.locator('[data-action="start"]').click();
  await noticeText(page, 'Modbus TCP server started on the specified port');
  assert.equal(await server.locator('[data-field="status"]').innerText(), 'Running');

  // The preset form fills consecutive addresses.
  await fill(server.locator('[data-field="presetAddress"]'), '10');
  await fill(server.locator('[data-field="presetValue"]'), '5');
  await server.locator('[data-action="apply"]').click();
  await server.locator('[data-action="apply"]').click();
  assert.equal(await server.locator('[data-field="presetAddress"] input').inputValue(), '12');
  // The list shows what Apply set as soon as the sets have answered, before any client asks.
  await waitFor(async () => Object.keys(await listedRegisters(page)).join() === '10,11', { what: 'the applied registers on the page' });

  // Every request of the outside client refreshes the list.
  await mbpoll(port, 20, 123, 456);
  await waitFor(async () => (await listedRegisters(page))['21'] === '456', { what: 'the written registers on the page' });
  assert.deepEqual(await listedRegisters(page), { 10: '5', 11: '5', 20: '123', 21: '456' });

  // A value edited in the list is written when its field is left.
  const row = server.locator('[data-address="20"] input');
  await row.fill('777');
  await row.blur();
  await waitFor(async () => (await mbpoll(port, 20)).stdout.includes('[20]: \t777'), { what: 'the edited register' });

  const client = await openTool(page, '/desktop/toolbox?tool=modbusTcpClient', 'modbusTcpClient');
  await fill(client.locator('[data-field="port"]'), String(port));
  await fill(client.locator('[data-field="address"]'), '20');
  await fill(client.locator('[data-field="quantity"]'), '2');
  await client.locator('[data-action="send"]').click();
  await waitFor(async () => (await lastLogEntry(client)).includes('Data: [777, 456]'), { what: 'the read answer' });

  await choose(page, client.locator('[data-field="function_code"]'), '16 Write Multiple Registers');
  await fill(client.locator('[data-field="values"]'), '1, 2');
  await client.locator('[data-action="send"]').click();
  await waitFor(async () => (await lastLogEntry(client)).endsWith('OK'), { what: 'the write answer' });
  assert.match((await mbpoll(port, 20)).stdout, /\[20\]: \t1\b/);

  // Host names are not looked up: the back end refuses them.
  await fill(client.locator('[data-field="host"]'), 'localhost');
  await client.locator('[data-action="send"]').click();
  await noticeText(page, 'Connection error');
  assert.match(await lastLogEntry(client), /ERR\s*Invalid address: /);

  const again = await openTool(page, '/desktop/toolbox?tool=modbusTcpServer', 'modbusTcpServer');
  await again.locator('[data-action="stop"]').click();
  await noticeText(page, 'Server stopped');
  assert.equal(await again.locator('[data-field="status"]').innerText(), 'Stopped');
  await context.close();
});

test('a TCP server started under one toolbox address is stopped from the page of the home page\'s tool entry', { skip }, async () => {
  const port = await freeTcpPort();
  const { context, page } = await openApp(bench.browser, bench.app);
  try {
    // Started from the toolbox's own address, with the tool picked in its sidebar.
    await goInApp(page, '/desktop/toolbox');
    await hub(page).locator('[data-tool="modbusTcpServer"]').click();
    const first = tool(page, 'modbusTcpServer');
    await fill(first.locator('[data-field="port"]'), String(port));
    await first.locator('[data-action="start"]').click();
    await noticeText(page, 'Modbus TCP server started on the specified port');

    // Left, and found again through the home page's tool entry: another address, a page of its own.
    await hub(page).locator('.tools-hub__home').click();
    await page.locator('[data-panel="toolbox"]').click();
    await page.locator('.tool-tile', { hasText: 'Modbus TCP Server' }).click();
    const second = tool(page, 'modbusTcpServer');
    await second.waitFor({ state: 'visible', timeout: WAIT_MS });
    assert.equal(await second.locator('[data-field="status"]').innerText(), 'Stopped');
    await fill(second.locator('[data-field="port"]'), String(port));

    // Start is refused, and the page then offers the Stop that ends the server.
    await second.locator('[data-action="start"]').click();
    await noticeText(page, 'Failed to start server: Server is already running');
    await waitFor(async () => (await second.locator('[data-field="status"]').innerText()) === 'Running', { what: 'the page showing the server running' });
    await second.locator('[data-action="stop"]').click();
    await noticeText(page, 'Server stopped');
    assert.equal(await second.locator('[data-field="status"]').innerText(), 'Stopped');
    await assert.rejects(mbpoll(port, 0), 'the stopped server still answers');

    await second.locator('[data-action="start"]').click();
    await waitFor(async () => (await second.locator('[data-field="status"]').innerText()) === 'Running', { what: 'the server started again' });
    await mbpoll(port, 0, 9);
    await waitFor(async () => (await listedRegisters(page))['0'] === '9', { what: 'the restarted server serving a client' });
    await second.locator('[data-action="stop"]').click();
    await noticeText(page, 'Server stopped');
  } finally {
    await context.close();
  }
});

test('the RTU client page writes and reads the RTU server page over a serial line', { skip }, async () => {
  const { context, page } = await openAppAfterItsSearch();
  const server = await openTool(page, '/desktop/toolbox?tool=modbusRtuServer', 'modbusRtuServer');
  await choose(page, server.locator('[data-field="port"]'), ptys.first);
  await server.locator('[data-action="start"]').click();
  await noticeText(page, 'Modbus TCP server started on the specified port');
  assert.equal(await server.locator('[data-field="status"]').innerText(), 'Running');

  const client = await openTool(page, '/desktop/toolbox?tool=modbusRtuClient', 'modbusRtuClient');
  await choose(page, client.locator('[data-field="port"]'), ptys.second);
  await choose(page, client.locator('[data-field="function_code"]'), '06 Write Single Register');
  await fill(client.locator('[data-field="address"]'), '3');
  await fill(client.locator('[data-field="values"]'), '42');
  await client.locator('[data-action="send"]').click();
  await waitFor(async () => (await lastLogEntry(client)).endsWith('OK'), { what: 'the write answer', timeoutMs: WAIT_MS });

  await choose(page, client.locator('[data-field="function_code"]'), '03 Read Holding Registers');
  await client.locator('[data-action="send"]').click();
  await waitFor(async () => (await lastLogEntry(client)).includes('Data: [42]'), { what: 'the read answer' });

  await openTool(page, '/desktop/toolbox?tool=modbusRtuServer', 'modbusRtuServer');
  assert.equal((await listedRegisters(page))['3'], '42');
  await server.locator('[data-action="stop"]').click();
  await noticeText(page, 'Server stopped');
  await context.close();
});

test('an RTU server whose port went away shows stopped after Stop and starts again', { skip }, async () => {
  const doomed = await openPtyPair();
  symlinkSync(doomed.first, spareLink);
  // The home page searches the ports it lists, the new one too.
  const { context, page } = await openAppAfterItsSearch();
  try {
    const server = await openTool(page, '/desktop/toolbox?tool=modbusRtuServer', 'modbusRtuServer');
    await choose(page, server.locator('[data-field="port"]'), spareLink);
    await server.locator('[data-action="start"]').click();
    await noticeText(page, 'Modbus TCP server started on the specified port');

    // The line's far end goes away: the server ends by itself and the page is not told.
    const errorsBefore = bench.app.logText().split('Modbus RTU server error').length;
    doomed.close();
    await waitFor(() => bench.app.logText().split('Modbus RTU server error').length > errorsBefore, { what: 'the server ending by itself' });
    assert.equal(await server.locator('[data-field="status"]').innerText(), 'Running');

    await server.locator('[data-action="stop"]').click();
    await noticeText(page, 'RTU Server is not running');
    await waitFor(async () => (await server.locator('[data-field="status"]').innerText()) === 'Stopped', { what: 'the page showing the server stopped' });

    await choose(page, server.locator('[data-field="port"]'), ptys.first);
    await server.locator('[data-action="start"]').click();
    await waitFor(async () => (await server.locator('[data-field="status"]').innerText()) === 'Running', { what: 'the server started again' });
    await server.locator('[data-action="stop"]').click();
    await noticeText(page, 'Server stopped');
  } finally {
    doomed.close();
    unlinkSync(spareLink);
    await context.close();
  }
});
