// The Bluetooth session in Node, through the real back end's door, against BlueZ (the
// python-dbusmock template on a private bus): the search lists the device, the session connects
// to it, its sends reach the write characteristic, and its disconnect closes the link and starts
// the cool-down before the next connect.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { appBinary, removeHome, startApp, waitFor } from './support/app.mjs';
import { startBluezMock } from './support/bluez_mock.mjs';
import { loadFrontEndModule } from './support/protocol_engine.mjs';

const skip = appBinary() ? false : 'ZELVOFT_BIN is not set';
const ENTRY = fileURLToPath(new URL('./support/bluetooth_session_entry.ts', import.meta.url));
const ADDRESS = 'C4:7F:51:00:00:2B';

test('search, connect, send and disconnect through the Bluetooth session', { skip, timeout: 120_000 }, async () => {
  const bluez = await startBluezMock();
  const app = await startApp({ env: { DBUS_SYSTEM_BUS_ADDRESS: bluez.address } });
  const lib = await loadFrontEndModule(app, ENTRY);
  const quiet = { info: () => {}, warn: () => {}, error: () => {} };
  const notices = [];
  const session = new lib.BluetoothSession(lib.initialBluetoothState(), {
    createManager: (options) => new lib.DeviceManager({ ...options, transport: lib.createTransport(lib.BLUETOOTH_TRANSPORT_ID) }),
    managerOptions: {
      logger: { ...quiet, rx: () => {}, tx: () => {} },
      scanner: lib.createBluetoothScanner(),
      resolveDeviceId: (device) => device.id,
      resolveDeviceName: (device) => device.name ?? '',
      buildConnectOptions: (id) => ({ device_id: id, service_uuid: null, rx_characteristic_uuid: '', tx_characteristic_uuid: '' }),
    },
    notice: { success: (t) => notices.push(t), warning: (t) => notices.push(t), error: (t) => notices.push(t), info: (t) => notices.push(t) },
    log: quiet,
    translate: (key) => key,
  });
  try {
    await bluez.addAdapter();
    const scanning = session.startScan(3);
    await waitFor(async () => (await bluez.calls('/org/bluez/hci0', 'StartDiscovery')) === 1, { what: 'the discovery' });
    const device = await bluez.addDevice(ADDRESS, 'Vork Door');
    await waitFor(() => session.state.devices.some((found) => found.id === ADDRESS), { what: 'the device in the list' });
    await scanning;
    assert.equal(session.state.isScanning, false);

    assert.equal(await session.connect(session.state.devices.find((found) => found.id === ADDRESS)), true, notices.join('\n'));
    assert.equal(session.state.isConnected, true);
    assert.equal(session.state.flowState, lib.BluetoothFlowState.Connected);
    assert.equal(session.state.pendingAutoRead, true);

    await session.sendRaw(Uint8Array.of(0xce, 0xde, 0x01));
    await waitFor(async () => (await bluez.written(`${device}/service0010/char0011`, 'WriteValue')).length === 1, { what: 'the write' });

    await session.disconnect();
    assert.equal(session.state.isConnected, false);
    assert.ok(session.reconnectCooldownRemainingMs() > 0, 'a disconnect of a link starts the cool-down');
    assert.deepEqual((await app.invoke('get_bluetooth_status')).body, false);
  } finally {
    lib.closeBridge();
    await app.invoke('transport_disconnect', { source: 1 });
    await app.stop();
    await bluez.stop();
    removeHome(app.home);
  }
});
