// The automatic device search end to end: the back end probes the simulators' pseudo-terminals,
// the page's WebSocket receives the port list and the device found, and a cancel ends the
// search while a silent port is still being probed.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appBinary, removeHome, startApp, waitFor } from './support/app.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';

const named = (events, name) => events.filter((event) => event.event === name).map((event) => event.payload);

test('a search reports ports and candidates as events and a cancel ends it', { skip, timeout: 120_000 }, async (t) => {
  const device = await startDevsim();
  const silent = await startDevsim();
  await device.command({ op: 'probe_config', baud: 9600, dev_eui: '0011223344556677', device_type: 5, model: 'VK-100' });
  const app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: `${device.port}:${silent.port}` } });
  const events = await app.openEvents();
  try {
    const unwired = await app.invoke('get_serial_connection_info');
    if (unwired.status !== 200 && /not available in this build/.test(JSON.stringify(unwired.body))) {
      t.skip('the search commands are not in this build yet');
      return;
    }
    // Every rate is tried on the silent port, so the search is still running when the device
    // has been found.
    const search = app.invoke('scan_serial_auto_detect_stream', {
      config: { port: '', baud: 9600, data_bits: 8, stop_bits: 1, parity_bits: 0 },
      preferredPorts: [device.port, silent.port],
      maxConcurrency: 2,
    });
    const [candidate] = await waitFor(
      () => named(events.events, 'serial_auto_detect_candidate').length >= 1 && named(events.events, 'serial_auto_detect_candidate'),
      { what: 'the candidate event' },
    );
    assert.deepEqual(await app.invoke('cancel_serial_auto_detect'), { status: 200, body: null });
    assert.deepEqual(await search, { status: 200, body: null });

    const [ports] = named(events.events, 'serial_auto_detect_ports');
    assert.ok(ports.ports.includes(device.port) && ports.ports.includes(silent.port), JSON.stringify(ports));
    assert.deepEqual(Object.keys(candidate), ['port', 'baud', 'dataBits', 'stopBits', 'parityBits', 'devEui', 'deviceType', 'deviceModel']);
    assert.deepEqual(candidate, {
      port: device.port,
      baud: 9600,
      dataBits: 8,
      stopBits: 1,
      parityBits: 0,
      devEui: '0011223344556677',
      deviceType: 5,
      deviceModel: 'VK-100',
    });
    assert.equal(named(events.events, 'serial_auto_detect_candidate').length, 1);
    const log = await waitFor(() => /serial auto-detect complete: session=\d+/.test(app.logText()) && app.logText(), {
      what: 'the complete line',
    });
    assert.match(log, /serial auto-detect canceled: session=\d+/);
    assert.match(log, /auto-detect probe start: port=/);
  } finally {
    events.close();
    await app.stop();
    await device.stop();
    await silent.stop();
    removeHome(app.home);
  }
});

// The trailer bytes EC ED inside a reply's data first cut the frame short; the probe reads on to
// the frame's own trailer, as the page's frame reader does.
test('a device whose DevEUI holds the frame trailer bytes is found', { skip, timeout: 120_000 }, async () => {
  const device = await startDevsim();
  await device.command({ op: 'probe_config', baud: 9600, dev_eui: '70B3ECED00000001', device_type: 5, model: 'VK-100' });
  const app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: device.port } });
  const events = await app.openEvents();
  try {
    const search = await app.invoke('scan_serial_auto_detect_stream', {
      config: { port: '', baud: 9600, data_bits: 8, stop_bits: 1, parity_bits: 0 },
      preferredPorts: [device.port],
      preferredBauds: [9600],
      maxConcurrency: 1,
    });
    assert.deepEqual(search, { status: 200, body: null });
    const candidates = await waitFor(
      () => named(events.events, 'serial_auto_detect_candidate').length >= 1 && named(events.events, 'serial_auto_detect_candidate'),
      { what: 'the candidate event' },
    );
    assert.deepEqual(candidates, [
      { port: device.port, baud: 9600, dataBits: 8, stopBits: 1, parityBits: 0, devEui: '70B3ECED00000001', deviceType: 5, deviceModel: 'VK-100' },
    ]);
  } finally {
    events.close();
    await app.stop();
    await device.stop();
    removeHome(app.home);
  }
});
