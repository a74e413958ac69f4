// Runs the front end's protocol engine in Node against a running back end: the engine, its serial
// device transport and the page's bridge are bundled from the TypeScript sources, and the bridge
// reaches the back end through its loopback door (commands over HTTP, events over the WebSocket),
// as the desktop shell's window bridge would.
import { fileURLToPath } from 'node:url';
import { doorEvents } from './app.mjs';
import { loadBundledModule } from './bundle_module.mjs';

const ENGINE_ENTRY = fileURLToPath(new URL('./protocol_engine_entry.ts', import.meta.url));

/** The window bridge over the door of `app` (a RunningApp). */
async function doorBridge(app) {
  const listeners = new Set();
  const socket = new WebSocket(`${app.origin.replace('http', 'ws')}/events?token=${app.token}`);
  socket.addEventListener('message', (message) => {
    for (const { event, payload } of doorEvents(message.data)) {
      for (const listener of listeners) listener(event, payload ?? null);
    }
  });
  await new Promise((resolve, reject) => {
    socket.addEventListener('open', resolve, { once: true });
    socket.addEventListener('error', reject, { once: true });
  });
  return {
    bridge: {
      label: 'main',
      osType: 'windows',
      async invoke(command, args) {
        const { status, body } = await app.invoke(command, args);
        if (status === 200) return body;
        throw typeof body === 'object' && body !== null && 'error' in body ? body.error : `${command} failed with HTTP status ${status}`;
      },
      onEvent(callback) {
        listeners.add(callback);
        return () => listeners.delete(callback);
      },
    },
    close: () => socket.close(),
  };
}

/** Bundles and loads the engine over `app`'s door; one per process, since the bridge is a module. */
export function loadProtocolEngine(app) {
  return loadFrontEndModule(app, ENGINE_ENTRY);
}

/** Bundles the front-end module `entry` for Node over `app`'s door and loads it. */
export async function loadFrontEndModule(app, entry) {
  const { bridge, close } = await doorBridge(app);
  globalThis.window = {
    __ZELVOFT_SHELL__: bridge,
    location: { search: '', protocol: 'http:', host: new URL(app.origin).host },
    sessionStorage: { getItem: () => null, setItem: () => {} },
  };
  const engine = await loadBundledModule(entry);
  return { ...engine, closeBridge: close };
}
