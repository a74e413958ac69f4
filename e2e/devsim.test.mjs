// The device simulator as the end-to-end tests drive it from node: it must report the port,
// record what the port's user writes (or leave it waiting while told to stop reading), deliver
// what it is told to send, and hang up.
import assert from 'node:assert/strict';
import { open } from 'node:fs/promises';
import { test } from 'node:test';
import { waitFor } from './support/app.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';

const skip = devsimBinary() ? false : 'neither ZELVOFT_DEVSIM_PATH nor ZELVOFT_BIN points at a build';

/** Reads from the port until `count` bytes have come. */
async function readBytes(port, count) {
  const chunks = [];
  let total = 0;
  while (total < count) {
    const { bytesRead, buffer } = await port.read(Buffer.alloc(count - total), 0, count - total);
    if (bytesRead === 0) break;
    chunks.push(buffer.subarray(0, bytesRead));
    total += bytesRead;
  }
  return Buffer.concat(chunks);
}

test('the simulator moves bytes both ways and hangs up', { skip, timeout: 60_000 }, async () => {
  const devsim = await startDevsim();
  const port = await open(devsim.port, 'r+');
  try {
    assert.match(devsim.port, /^\/dev\/pts\/\d+$/);

    await port.write(Buffer.from('AT\r\n'));
    assert.deepEqual(await devsim.waitForReceived((bytes) => bytes.length >= 4), Buffer.from('AT\r\n'));

    // A device that stops reading leaves what is written waiting in the terminal, and reads it
    // once it reads again.
    await devsim.setReading(false);
    await port.write(Buffer.from('xyz'));
    await waitFor(async () => (await devsim.state()).unread === 3, { what: 'three unread bytes' });
    assert.deepEqual((await devsim.state()).received, Buffer.from('AT\r\n'));
    await devsim.setReading(true);
    assert.deepEqual(await devsim.waitForReceived((bytes) => bytes.length >= 7), Buffer.from('AT\r\nxyz'));
    assert.equal((await devsim.state()).unread, 0);

    await devsim.send([0x00, 0x1b, 0x0d, 0xff]);
    await devsim.play([{ text: 'OK' }, { pause_ms: 20 }, { hex: '0a' }]);
    assert.deepEqual(await readBytes(port, 7), Buffer.from([0x00, 0x1b, 0x0d, 0xff, 0x4f, 0x4b, 0x0a]));

    await assert.rejects(devsim.command({ op: 'no_such_op' }), /unknown op: no_such_op/);

    await devsim.hangUp();
    assert.equal((await devsim.state()).hung_up, true);
    await assert.rejects(devsim.sendText('late'), /hung up/);
  } finally {
    await port.close();
    await devsim.stop();
  }
});

test('the simulator plays a configuration device steered from node', { skip, timeout: 60_000 }, async () => {
  const devsim = await startDevsim();
  const port = await open(devsim.port, 'r+');
  try {
    assert.deepEqual(
      (await devsim.configProfiles()).map(({ name }) => name),
      ['sht3x', 'door_magnet', 'dtu', 'dtu_xv8', 'rtu_km41', 'rtu_km44'],
    );
    assert.equal((await devsim.configLoad('dtu', { dev_eui: '0102030405060708' })).heartbeat, '34');

    // Sf set to 10, acknowledged, and visible in the dump.
    await port.write(Buffer.from('cede1c0a16eced', 'hex'));
    assert.deepEqual(await readBytes(port, 8), Buffer.from('cede011c001deced', 'hex'));
    const state = await devsim.configState();
    assert.equal(state.values['1C'], '0A');
    assert.equal(state.values['11'], '0102030405060708');
    assert.deepEqual(state.sets, [{ key: '1C', instr: '1C', data: '0A', code: 0 }]);

    await devsim.configSetValue('1C', [0x09]);
    await devsim.configFault({ error_codes: { '03': 9 } });
    await port.write(Buffer.from('cede02030001eced', 'hex'));
    assert.deepEqual(await readBytes(port, 8), Buffer.from('cede0103090beced', 'hex'));
    await devsim.configClearSets();
    assert.deepEqual((await devsim.configState()).sets, []);
    await assert.rejects(devsim.configReport({ kind: 'event' }), /reports no events/);
    await devsim.configTiming({ link_test_ms: 0 });
    await devsim.configReport({ kind: 'tx_notify' });
    assert.deepEqual(await readBytes(port, 9), Buffer.from('cede86020b008feced', 'hex'));
  } finally {
    await port.close();
    await devsim.stop();
  }
});
