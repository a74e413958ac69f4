// A device streaming fast into the real back end: every line it writes reaches an event
// client once, whole and in order, also when the client stops reading for a while; and a
// device that stops reading holds up neither the link's other commands nor its reading.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appBinary, removeHome, startApp, waitFor } from './support/app.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';

const LINES = 50_000;
const serialConfig = (port) => ({ source: 0, serial: { port, baud: 921600, data_bits: 8, stop_bits: 1, parity_bits: 0 } });
const numberedLines = (count) => Array.from({ length: count }, (_, n) => `line ${String(n).padStart(5, '0')}\n`).join('');
const received = (events) =>
  events.filter((event) => event.event === 'transport_data' && event.payload.direction === 'rx').map((event) => event.payload);
const textOf = (records) => Buffer.concat(records.map((record) => Buffer.from(record.hex, 'hex'))).toString('latin1');

// Blocks this whole process, so the client takes nothing from its socket meanwhile.
const stallFor = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

async function streamThrough({ pauseAfterRecords = null }) {
  const devsim = await startDevsim();
  const app = await startApp();
  let paused = false;
  const events = await app.openEvents({
    onMessage: (all) => {
      if (pauseAfterRecords === null || paused || all.length < pauseAfterRecords) return;
      paused = true;
      stallFor(2000);
    },
  });
  try {
    assert.deepEqual(await app.invoke('transport_connect', { config: serialConfig(devsim.port) }), { status: 200, body: null });
    const expected = numberedLines(LINES);
    // One command, so the device goes on writing while this process stands still.
    await devsim.sendText(expected);
    const records = await waitFor(() => {
      const rx = received(events.events);
      return rx.length >= LINES && rx;
    }, { what: `${LINES} records`, timeoutMs: 120_000 });
    // Anything late (a duplicate, a split line) would come right behind.
    await new Promise((resolve) => setTimeout(resolve, 200));
    const all = received(events.events);
    assert.equal(all.length, LINES, 'one record per line');
    assert.equal(events.events.filter((event) => event.event === 'events_dropped').length, 0, 'nothing dropped');
    for (let n = 1; n < all.length; n += 1) {
      if (all[n].id !== all[n - 1].id + 1) assert.fail(`record ${n} has id ${all[n].id} after ${all[n - 1].id}`);
    }
    const lines = all.map((record) => textOf([record]));
    for (let n = 0; n < LINES; n += 1) {
      if (lines[n] !== `line ${String(n).padStart(5, '0')}\n`) assert.fail(`record ${n} is ${JSON.stringify(lines[n])}`);
    }
    assert.equal(textOf(records), expected);
    if (pauseAfterRecords !== null) assert.ok(paused, 'the client did pause');
  } finally {
    events.close();
    await app.stop();
    await devsim.stop();
    removeHome(app.home);
  }
}

test('50,000 lines reach the event client one record each, in order, none lost or doubled', { skip, timeout: 180_000 }, async () => {
  await streamThrough({});
});

test('a client that stops reading for 2 s mid-stream still gets every line in order', { skip, timeout: 180_000 }, async () => {
  await streamThrough({ pauseAfterRecords: 10_000 });
});

test('a device that stops reading holds up neither reading, status, a new connect nor a disconnect', { skip, timeout: 60_000 }, async () => {
  const stalled = await startDevsim();
  const other = await startDevsim();
  const app = await startApp();
  const events = await app.openEvents();
  try {
    assert.deepEqual(await app.invoke('transport_connect', { config: serialConfig(stalled.port) }), { status: 200, body: null });
    await stalled.setReading(false);
    // Far more than the terminal holds: the send cannot finish while the device reads nothing.
    const send = app.invoke('transport_send', { data: 'A'.repeat(256 * 1024), sendHex: false });
    // The send has begun on this link once its bytes wait in the terminal; a send that began
    // only after the new connect below would go to the other device.
    await waitFor(async () => (await stalled.state()).unread > 0, { what: 'the send to start' });
    assert.equal((await stalled.state()).received.length, 0, 'the device read nothing');

    assert.deepEqual(await app.invoke('transport_status', { source: 0 }), { status: 200, body: true });
    await stalled.sendText('still here\r\n');
    await waitFor(() => received(events.events).some((record) => record.hex === Buffer.from('still here\r\n').toString('hex').toUpperCase()), {
      what: 'the line the device sent while the send waits',
    });

    assert.deepEqual(await app.invoke('transport_connect', { config: serialConfig(other.port) }), { status: 200, body: null });
    const outcome = await send;
    assert.equal(outcome.status, 400, `the send to the replaced link fails: ${JSON.stringify(outcome.body)}`);
    assert.deepEqual(await app.invoke('transport_status', { source: 0 }), { status: 200, body: true });
    assert.deepEqual(await app.invoke('transport_disconnect', { source: 0 }), { status: 200, body: null });
    assert.deepEqual(await app.invoke('transport_status', { source: 0 }), { status: 200, body: false });
  } finally {
    events.close();
    await app.stop();
    await stalled.stop();
    await other.stop();
    removeHome(app.home);
  }
});
