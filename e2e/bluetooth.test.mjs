// The Bluetooth LE link end to end on BlueZ (python-dbusmock's template on a private bus made
// the back end's system bus): a scan lists the device, the connect subscribes to its notify
// characteristic, sends are written to its write characteristic, a Value change arrives as
// transport_data and bluetooth_data, and the disconnect is reported.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appBinary, removeHome, startApp, waitFor } from './support/app.mjs';
import { startBluezMock } from './support/bluez_mock.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';
const named = (events, name) => events.filter((event) => event.event === name).map((event) => event.payload);
const ADDRESS = 'C4:7F:51:00:00:2A';

test('scan, connect, send, receive and disconnect over BlueZ', { skip, timeout: 120_000 }, async () => {
  const bluez = await startBluezMock();
  const app = await startApp({ env: { DBUS_SYSTEM_BUS_ADDRESS: bluez.address } });
  const events = await app.openEvents();
  try {
    await bluez.addAdapter();
    const scanning = app.invoke('scan_bluetooth_stream', { durationSecs: 60 });
    await waitFor(async () => (await bluez.calls('/org/bluez/hci0', 'StartDiscovery')) === 1, { what: 'the discovery' });
    const device = await bluez.addDevice(ADDRESS, 'Vork Sensor');
    const [listed] = await waitFor(() => named(events.events, 'bluetooth_scan_update').length && named(events.events, 'bluetooth_scan_update'), {
      what: 'the scan update',
    });
    assert.deepEqual(listed, [{ name: 'Vork Sensor', id: ADDRESS, address: ADDRESS, rssi: -79, services: [] }]);
    assert.deepEqual(await app.invoke('stop_bluetooth_scan'), { status: 200, body: null });
    assert.deepEqual(await scanning, { status: 200, body: null });
    assert.deepEqual(named(events.events, 'bluetooth_scan_update').at(-1), listed, 'the final list follows the stop');

    assert.deepEqual(await app.invoke('connect_bluetooth', { config: { device_id: ADDRESS } }), { status: 200, body: null });
    await waitFor(() => named(events.events, 'transport_status').some((status) => status.connected && status.source === 1), {
      what: 'the connected report',
    });
    assert.deepEqual(await app.invoke('get_bluetooth_status'), { status: 200, body: true });

    assert.deepEqual(await app.invoke('send_bluetooth_data', { data: 'ce de 02', sendHex: true }), { status: 200, body: null });
    assert.deepEqual(await bluez.written(`${device}/service0010/char0011`, 'WriteValue'), [[0xce, 0xde, 0x02]]);

    await bluez.notify(device, [0x01, 0x1b, 0x41]);
    const [hex] = await waitFor(() => named(events.events, 'bluetooth_data').length && named(events.events, 'bluetooth_data'), {
      what: 'the bluetooth_data event',
    });
    assert.equal(hex, '011B41');
    const [record] = named(events.events, 'transport_data');
    assert.equal(record.source, 1);
    assert.equal(record.id, 0);
    assert.equal(record.direction, 'rx');

    assert.deepEqual(await app.invoke('disconnect_bluetooth'), { status: 200, body: null });
    await waitFor(() => named(events.events, 'bluetooth_disconnect').length === 1, { what: 'the disconnect event' });
    assert.deepEqual(await app.invoke('get_bluetooth_status'), { status: 200, body: false });
  } finally {
    events.close();
    await app.stop();
    await bluez.stop();
    removeHome(app.home);
  }
});
