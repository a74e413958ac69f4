// What a Bluetooth page test runs besides its simulated devices: the back end with a BlueZ mock
// (hci0 on it) as its system bus, and a browser.
import { removeHome, startApp } from './app.mjs';
import { startBluezMock } from './bluez_mock.mjs';
import { launchBrowser } from './browser.mjs';

export class BluetoothBench {
  /** Ends what was started, the Bluetooth link before the app, and removes the app's home. */
  async stop() {
    await this.browser?.close();
    await this.app?.invoke('transport_disconnect', { source: 1 }).catch(() => {});
    await this.app?.stop();
    await this.bluez?.stop();
    if (this.app) removeHome(this.app.home);
  }
}

/** home, env: as for startApp; the mock's bus is added to env. */
export async function startBluetoothBench({ home, env = {} } = {}) {
  const bench = new BluetoothBench();
  try {
    bench.bluez = await startBluezMock();
    await bench.bluez.addAdapter();
    bench.app = await startApp({ home, env: { ...env, DBUS_SYSTEM_BUS_ADDRESS: bench.bluez.address } });
    bench.browser = await launchBrowser();
    return bench;
  } catch (error) {
    await bench.stop().catch(() => {});
    throw error;
  }
}
