// How long the front end's protocol engine takes to read a whole configuration and to save a
// change of every field group, for the DTU and RTU profiles of the simulator at 115200 baud,
// through the real back end, next to the floor: the bytes on the wire at that rate, the
// simulator's reply delay (none here) and the waits the protocol itself requires (the 50 ms
// before a queue run's first send, 10 ms after each entry, the back end's 50 ms quiet tail for
// every received record that does not end at a line end, 180 ms before a foreground operation sends).
// A read that waits out a time limit although every reply arrives shows as a ratio far above
// the goal of 1.2.
//
//   ZELVOFT_BIN=<build>/zelvoft node --experimental-websocket bench/config_protocol_bench.mjs
import { removeHome, startApp } from '../e2e/support/app.mjs';
import { changesFor } from '../e2e/support/config_changes.mjs';
import { startDevsim } from '../e2e/support/devsim.mjs';
import { loadProtocolEngine } from '../e2e/support/protocol_engine.mjs';

const BAUD = 115200;
const BITS_PER_BYTE = 10;
const RUNS = 3;
const GOAL = 1.2;
const LINE_ENDS = [0x0a, 0x0d];
const WAITS = { queueStart: 50, entryGap: 10, quietTail: 50, foregroundDrain: 180, beforeGroups: 10 };

const devsim = await startDevsim();
const app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: devsim.port } });
const lib = await loadProtocolEngine(app);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** One measured operation: its time and what the floor is made of. */
async function measure(traffic, run) {
  traffic.sentBytes = traffic.receivedBytes = traffic.entries = traffic.tails = 0;
  const start = performance.now();
  const ok = await run();
  return { ok, ms: performance.now() - start, ...traffic };
}

function floorMs({ sentBytes, receivedBytes, entries, tails }, fixedMs) {
  const wire = ((sentBytes + receivedBytes) * BITS_PER_BYTE * 1000) / BAUD;
  return wire + fixedMs + entries * WAITS.entryGap + tails * WAITS.quietTail;
}

const rows = [];
try {
  for (const profile of ['dtu', 'rtu_km44']) {
    await devsim.command({ op: 'config_load', profile, baud: BAUD });
    const traffic = {};
    const log = { info() {}, warn() {}, error() {}, rx() {}, tx: () => (traffic.entries += 1) };
    const transport = new lib.SerialDeviceTransport();
    const engine = new lib.ProtocolManager(transport, log);
    const send = transport.send.bind(transport);
    transport.send = (bytes) => {
      traffic.sentBytes += bytes.length;
      return send(bytes);
    };
    transport.on_data_received((chunk) => {
      traffic.receivedBytes += chunk.length;
      // The back end hands on a record at once at a line end, else after its quiet tail.
      if (!LINE_ENDS.includes(chunk.at(-1))) traffic.tails += 1;
    });
    await transport.connect({ port: devsim.port, baud: BAUD, data_bits: 8, stop_bits: 1, parity_bits: 0 });
    if (!(await engine.wake_up())) throw new Error(`${profile} did not wake`);

    const reads = [];
    const saves = [];
    for (let run = 0; run < RUNS; run += 1) {
      const read = await measure(traffic, () => engine.read_data());
      reads.push({ ...read, floor: floorMs(read, 3 * WAITS.queueStart + WAITS.beforeGroups) });
      engine.stop_heartbeat();
      const edited = lib.deepCopyRecord(engine.protocol_param);
      if (profile.startsWith('rtu')) lib.ensureRtuEventConfig(edited);
      const { changes } = changesFor(lib.Command, profile, edited);
      const save = await measure(traffic, () => engine.save_data(changes, edited));
      saves.push({ ...save, floor: floorMs(save, WAITS.foregroundDrain + WAITS.queueStart) });
      engine.stop_heartbeat();
    }
    for (const [operation, runs] of [['read', reads], ['save', saves]]) {
      if (runs.some((run) => !run.ok)) throw new Error(`${profile} ${operation} failed`);
      const ms = median(runs.map((run) => run.ms));
      const floor = median(runs.map((run) => run.floor));
      rows.push({ profile, operation, entries: runs[0].entries, tails: runs[0].tails, ms: Math.round(ms), floor: Math.round(floor), ratio: +(ms / floor).toFixed(2) });
    }
    engine.terminate();
    await transport.disconnect();
  }
} finally {
  lib.closeBridge();
  await app.stop();
  removeHome(app.home);
  await devsim.stop();
}

console.table(rows);
const over = rows.filter((row) => row.ratio > GOAL);
if (over.length > 0) {
  console.error(`over the goal of ${GOAL}x the floor: ${over.map((row) => `${row.profile} ${row.operation}`).join(', ')}`);
  process.exitCode = 1;
}
