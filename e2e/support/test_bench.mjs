// What a page test runs besides its simulated devices: the back end in a temporary home and a
// browser, and for Bluetooth a BlueZ mock (hci0 on it) as the back end's system bus.
import { removeHome, startApp } from './app.mjs';
import { startBluezMock } from './bluez_mock.mjs';
import { launchBrowser } from './browser.mjs';

export class TestBench {
  /** Ends what was started, the device links before the app, and removes the app's home. */
  async stop() {
    await this.browser?.close();
    for (const source of [0, 1]) await this.app?.invoke('transport_disconnect', { source }).catch(() => {});
    await this.app?.stop();
    await this.bluez?.stop();
    if (this.app) removeHome(this.app.home);
  }
}

/**
 * serialPorts: listed by the back end beside the machine's own; bluetooth: the back end talks to
 * the BlueZ mock; home, env: as for startApp.
 */
export async function startTestBench({ serialPorts = [], bluetooth = false, home, env = {} } = {}) {
  const bench = new TestBench();
  try {
    const benchEnv = { ...env };
    if (serialPorts.length > 0) benchEnv.ZELVOFT_EXTRA_SERIAL_PORTS = serialPorts.join(':');
    if (bluetooth) {
      bench.bluez = await startBluezMock();
      await bench.bluez.addAdapter();
      benchEnv.DBUS_SYSTEM_BUS_ADDRESS = bench.bluez.address;
    }
    bench.app = await startApp({ home, env: benchEnv });
    bench.browser = await launchBrowser();
    return bench;
  } catch (error) {
    await bench.stop().catch(() => {});
    throw error;
  }
}
