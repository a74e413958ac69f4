// The serial session in Node, through the real back end's door, against the simulated devices:
// it connects, wakes, reads and writes a DTU; a connect made while a search runs waits for the
// search and keeps its link; a device unplugged mid-read ends the read and the link; and the
// private-protocol master's exclusive session refuses a connect.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { appBinary, removeHome, startApp, waitFor } from './support/app.mjs';
import { devsimBinary, startDevsim } from './support/devsim.mjs';
import { loadFrontEndModule } from './support/protocol_engine.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const ENTRY = fileURLToPath(new URL('./support/serial_session_entry.ts', import.meta.url));

let devsim;
let app;
let lib;
const notices = [];

/** The field a save compares: the RS485 port's baud code, written by the Baud instruction. */
const schemas = () => [{ uart: { baud: { type: 'select', instruction: lib.Command.Baud, dataPath: 'uart.cfg[0].baud', label: 'baud' } } }]

function newSession() {
  const quiet = { info: () => {}, warn: () => {}, error: () => {} };
  return new lib.SerialSession(lib.initialSerialState(), {
    api: lib.transportApi,
    createManager: (options) => new lib.DeviceManager({ ...options, transport: lib.createTransport(lib.SERIAL_TRANSPORT_ID) }),
    notice: { success: (text) => notices.push(text), warning: (text) => notices.push(text), error: (text) => notices.push(text) },
    log: quiet,
    managerOptions: { logger: { ...quiet, rx: () => {}, tx: () => {} }, changeSchemas: schemas() },
    saveDialog: async () => null,
    writeLogFile: async () => {},
  });
}

before(async () => {
  if (skip) return;
  devsim = await startDevsim();
  app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: devsim.port } });
  lib = await loadFrontEndModule(app, ENTRY);
});

after(async () => {
  await app?.invoke('transport_disconnect', { source: 0 });
  lib?.closeBridge();
  await app?.stop();
  if (app) removeHome(app.home);
  await devsim?.stop();
});

async function connected(session) {
  session.state.serialCfg.port = devsim.port;
  assert.equal(await session.connectSerial(), true, notices.join('\n'));
}

test('connects, wakes, reads and writes a DTU', { skip, timeout: 120_000 }, async () => {
  await devsim.command({ op: 'config_load', profile: 'dtu' });
  const session = newSession();
  await connected(session);
  assert.equal(await session.wakeAndRead(), true);
  assert.equal(session.state.protocolParam.info.dev_type, 16);
  assert.equal(session.state.activeTask, 'none');

  const edited = lib.deepCopyRecord(session.state.protocolParam);
  const baud = edited.uart.cfg[0].baud === 3 ? 4 : 3;
  edited.uart.cfg[0].baud = baud;
  await devsim.command({ op: 'config_clear_sets' });
  assert.deepEqual(await session.writeConfig(edited), { changed: true, count: 1 });
  const { sets } = await devsim.command({ op: 'config_state' });
  assert.deepEqual(sets.map((set) => [set.key, set.code]), [['40/0', 0]]);
  assert.equal(await session.readAll(), true);
  assert.equal(session.state.protocolParam.uart.cfg[0].baud, baud);
  await session.disconnectSerial();
  assert.equal(session.state.connected, false);
});

test('a connect during a search waits for it and keeps its link', { skip, timeout: 120_000 }, async () => {
  await devsim.command({ op: 'config_load', profile: 'sht3x' });
  const session = newSession();
  const search = session.startAutoDetect({ silent: true });
  await waitFor(() => session.state.autoDetecting, { what: 'the search to start' });
  await connected(session);
  await search;
  assert.equal(session.state.autoDetecting, false);
  assert.equal(session.state.connected, true);
  assert.equal(session.effectiveConnected, true);
  await session.disconnectSerial();
});

test('a device unplugged mid-read ends the read and the link', { skip, timeout: 120_000 }, async () => {
  await devsim.command({ op: 'config_load', profile: 'rtu_km44' });
  await devsim.command({ op: 'config_fault', reply_delay_ms: 300 });
  const session = newSession();
  await connected(session);
  const reading = session.wakeAndRead().then((read) => read, (error) => error.message);
  await waitFor(() => session.state.activeTask === 'read', { what: 'the read stage' });
  await devsim.hangUp();
  assert.notEqual(await reading, true);
  await waitFor(() => !session.state.connected, { what: 'the lost link' });
  assert.equal(session.state.activeTask, 'none');
  assert.ok(session.state.log.records.some((record) => record.ascii === '[serial disconnected]'));
});

test("the private-protocol master's exclusive session refuses a connect", { skip }, async () => {
  const session = newSession();
  await session.acquireExclusiveSerialSession();
  session.state.serialCfg.port = '/dev/null';
  assert.equal(await session.connectSerial(), false);
  session.releaseExclusiveSerialSession();
  assert.equal(session.state.exclusiveSessionActive, false);
});
