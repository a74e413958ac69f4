// A private bus with python-dbusmock's BlueZ template on it, for a back end started with
// DBUS_SYSTEM_BUS_ADDRESS pointing at it. The mock is steered by small scripts of Debian's own
// python3 (its dbus module), never by a pyenv interpreter.
import { execFile, spawn } from 'node:child_process';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { waitFor } from './app.mjs';

const run = promisify(execFile);
const PYTHON = '/usr/bin/python3';
const GATT_RELAY = fileURLToPath(new URL('./gatt_relay.py', import.meta.url));

// Mock-side helpers every control script starts with.
const PRELUDE = `
import dbus, sys, json
bus = dbus.bus.BusConnection(sys.argv[1])
def mock(path):
    return dbus.Interface(bus.get_object('org.bluez', path), 'org.freedesktop.DBus.Mock')
def bluez(path):
    return dbus.Interface(bus.get_object('org.bluez', path), 'org.bluez.Mock')
`;

export class BluezMock {
  constructor(daemon, template, address) {
    this.daemon = daemon;
    this.template = template;
    this.address = address;
  }

  async script(body, ...args) {
    const { stdout } = await run(PYTHON, ['-c', PRELUDE + body, this.address, ...args]);
    return stdout.trim();
  }

  // hci0, refusing to stop a discovery that does not run, as BlueZ does.
  async addAdapter() {
    await this.script(`
path = bluez('/').AddAdapter('hci0', 'zelvoft-e2e')
mock(path).AddMethod('org.bluez.Adapter1', 'StopDiscovery', '', '',
    "if not self.props['org.bluez.Adapter1']['Discovering']:\\n"
    "    raise dbus.exceptions.DBusException('No discovery started', name='org.bluez.Error.Failed')\\n"
    "self.UpdateProperties('org.bluez.Adapter1', {'Discovering': dbus.Boolean(False, variant_level=1)})\\n")
`);
  }

  // A device with service FFE0: FFE1 (write without response) and FFE2 (notify). Its path.
  async addDevice(address, name) {
    return this.script(`
path = bluez('/').AddDevice('hci0', sys.argv[2], sys.argv[3])
for method, state in (('Connect', 'True'), ('Disconnect', 'False')):
    mock(path).AddMethod('org.bluez.Device1', method, '', '',
        "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(%s, variant_level=1), "
        "'ServicesResolved': dbus.Boolean(%s, variant_level=1)})" % (state, state))
service = path + '/service0010'
mock('/').AddObject(service, 'org.bluez.GattService1',
    {'UUID': '0000ffe0-0000-1000-8000-00805f9b34fb', 'Device': dbus.ObjectPath(path), 'Primary': True}, [])
methods = [('ReadValue', 'a{sv}', 'ay', "ret = self.props['org.bluez.GattCharacteristic1']['Value']"),
           ('WriteValue', 'aya{sv}', '', ''), ('StartNotify', '', '', ''), ('StopNotify', '', '', '')]
for suffix, uuid, flags in (('char0011', '0000ffe1-0000-1000-8000-00805f9b34fb', ['write-without-response']),
                            ('char0013', '0000ffe2-0000-1000-8000-00805f9b34fb', ['notify'])):
    mock('/').AddObject(service + '/' + suffix, 'org.bluez.GattCharacteristic1',
        {'UUID': uuid, 'Service': dbus.ObjectPath(service), 'Flags': dbus.Array(flags, signature='s'),
         'Value': dbus.Array([], signature='y'), 'Notifying': False}, methods)
print(path)
`, address, name);
  }

  async notify(devicePath, bytes) {
    await this.script(`
mock(sys.argv[2] + '/service0010/char0013').UpdateProperties('org.bluez.GattCharacteristic1',
    {'Value': dbus.Array([dbus.Byte(b) for b in json.loads(sys.argv[3])], signature='y')})
`, devicePath, JSON.stringify(bytes));
  }

  // The byte arguments of every recorded call of `method` on the object.
  async written(objectPath, method) {
    return JSON.parse(await this.script(`
calls = mock(sys.argv[2]).GetMethodCalls(sys.argv[3])
print(json.dumps([[int(b) for b in args[0]] for _, args in calls]))
`, objectPath, method));
  }

  async calls(objectPath, method) {
    return Number(await this.script(`print(len(mock(sys.argv[2]).GetMethodCalls(sys.argv[3])))`, objectPath, method));
  }

  /**
   * Joins the device's GATT characteristics to the simulator's line (see gatt_relay.py). The
   * relay ends when its standard input closes or the mock stops.
   */
  async relayTo(devicePath, port) {
    const relay = spawn(PYTHON, [GATT_RELAY, this.address, devicePath, port], { stdio: ['pipe', 'pipe', 'inherit'] });
    await new Promise((resolve, reject) => {
      readline.createInterface({ input: relay.stdout }).once('line', resolve);
      relay.once('exit', (code) => reject(new Error(`the GATT relay ended with ${code}`)));
    });
    this.relays = [...(this.relays ?? []), relay];
  }

  async stop() {
    for (const relay of this.relays ?? []) {
      if (relay.exitCode === null) {
        const exited = new Promise((resolve) => relay.once('exit', resolve));
        relay.stdin.end();
        await exited;
      }
    }
    for (const child of [this.template, this.daemon]) {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
    }
  }
}

export async function startBluezMock() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    readline.createInterface({ input: daemon.stdout }).once('line', resolve);
    daemon.once('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
  const template = spawn(PYTHON, ['-m', 'dbusmock', '--template', 'bluez5'], {
    env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: address },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const mock = new BluezMock(daemon, template, address);
  await waitFor(
    async () => {
      try {
        await mock.script(`bus.get_object('org.bluez', '/').GetManagedObjects(dbus_interface='org.freedesktop.DBus.ObjectManager')`);
        return true;
      } catch {
        return false;
      }
    },
    { what: 'the BlueZ mock' },
  );
  return mock;
}
