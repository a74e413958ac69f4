// The serial link end to end: the back end opens the simulator's pseudo-terminal through
// transport_connect, and what the device writes arrives on the door's WebSocket as
// transport_data records; sends reach the device; a hang-up is reported.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appBinary, removeHome, startApp, waitFor } from './support/app.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';

const serialConfig = (port) => ({ source: 0, serial: { port, baud: 76800, data_bits: 8, stop_bits: 1, parity_bits: 0 } });
const named = (events, name) => events.filter((event) => event.event === name).map((event) => event.payload);

test('device lines arrive as transport_data events and sends reach the device', { skip, timeout: 120_000 }, async () => {
  const devsim = await startDevsim();
  const app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: devsim.port } });
  const events = await app.openEvents();
  try {
    const ports = await app.invoke('get_serial_ports');
    assert.equal(ports.status, 200);
    assert.ok(ports.body.includes(devsim.port), `the listing names ${devsim.port}: ${JSON.stringify(ports.body)}`);

    assert.deepEqual(await app.invoke('transport_connect', { config: serialConfig(devsim.port) }), { status: 200, body: null });
    assert.equal((await devsim.state()).baud, 76800);
    assert.deepEqual(await app.invoke('transport_status', { source: 0 }), { status: 200, body: true });

    await devsim.sendText('\x1b[32mOK\x1b[0m\r\n');
    const [received] = await waitFor(() => named(events.events, 'transport_data').length >= 1 && named(events.events, 'transport_data'), {
      what: 'the rx record',
    });
    assert.deepEqual(Object.keys(received), ['source', 'datatime', 'segments', 'hex', 'id', 'time_diff', 'direction']);
    assert.equal(received.source, 0);
    assert.equal(received.direction, 'rx');
    assert.equal(received.hex, '1B5B33326D4F4B1B5B306D0D0A');
    assert.deepEqual(received.segments, [{ text: 'OK', hex: '4F4B', fg: 32, bg: 0, bold: false, dim: false, underline: false }]);
    assert.match(received.datatime, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$/);

    assert.deepEqual(await app.invoke('transport_send', { data: 'ce de 02', sendHex: true }), { status: 200, body: null });
    assert.deepEqual(await devsim.waitForReceived((bytes) => bytes.length >= 3), Buffer.from([0xce, 0xde, 0x02]));
    const sent = await waitFor(() => named(events.events, 'transport_data').find((record) => record.direction === 'tx'), {
      what: 'the tx record',
    });
    assert.equal(sent.hex, 'CEDE02');
    assert.match(sent.time_diff, /^[+-]\d+\.\d{3}$/);

    await devsim.hangUp();
    const reports = await waitFor(() => named(events.events, 'transport_status').length >= 2 && named(events.events, 'transport_status'), {
      what: 'two status reports',
    });
    assert.deepEqual(reports, [
      { connected: false, source: 0 },
      { connected: false, source: 0 },
    ]);
    assert.deepEqual(await app.invoke('transport_status', { source: 0 }), { status: 200, body: false });
    assert.deepEqual(await app.invoke('transport_send', { data: 'AT', sendHex: false }), {
      status: 400,
      body: { error: '传输层未初始化' },
    });
  } finally {
    events.close();
    await app.stop();
    await devsim.stop();
    removeHome(app.home);
  }
});
