// What a test of the protocol engine in Node runs: the simulator, the back end listing its port,
// and the front end's engine loaded over the back end's door.
import { removeHome, startApp } from './app.mjs';
import { startDevsim } from './devsim.mjs';
import { loadProtocolEngine } from './protocol_engine.mjs';

export class EngineBench {
  /** Why the tests cannot run against this simulator, when it lacks the configuration device. */
  unsupported = null;

  /**
   * A fresh serial transport and engine that write their log lines and notices into `lines`;
   * `translate` gives the engine's texts.
   */
  newEngine(translate, lines) {
    const keep = (level) => (text, hex) => lines.push(`${level} ${text}${hex ? ` ${hex}` : ''}`);
    const logger = { info: keep('info'), warn: keep('warn'), error: keep('error'), rx: keep('rx'), tx: keep('tx') };
    const transport = new this.lib.SerialDeviceTransport();
    const engine = new this.lib.ProtocolManager(transport, logger, translate, { warning: (text) => lines.push(`notice ${text}`) });
    return { transport, engine };
  }

  /** Ends what was started, the engine's bridge before the app, and removes the app's home. */
  async stop() {
    this.lib?.closeBridge();
    await this.app?.stop();
    if (this.app) removeHome(this.app.home);
    await this.devsim?.stop();
  }
}

/** Starts the simulator, and unless it lacks the configuration device, the app and the engine. */
export async function startEngineBench() {
  const bench = new EngineBench();
  try {
    bench.devsim = await startDevsim();
    bench.unsupported = await bench.devsim.command({ op: 'config_profiles' }).then(
      () => null,
      () => 'this zelvoft-devsim does not speak the configuration protocol',
    );
    if (bench.unsupported) return bench;
    bench.app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: bench.devsim.port } });
    bench.lib = await loadProtocolEngine(bench.app);
    return bench;
  } catch (error) {
    await bench.stop().catch(() => {});
    throw error;
  }
}
