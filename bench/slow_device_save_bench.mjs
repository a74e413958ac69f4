// How long saves take against a slow device, next to the same device answering at once. Two
// kinds of slow device stand in:
// - the busy board answers a frame 600 ms late, past the frame's time limit, and hears nothing
//   until that answer has left, so the engine's second try is lost. In the RTU scenarios its RTU
//   frames are slow, in the LoRaWAN and DTU ones every frame that writes; a read is answered at
//   once. The engine must then wait for nothing but the device: a frame whose answers could be
//   taken for a late reply still owed to an earlier frame may go out as soon as the device has
//   shown that it caught up, not when that frame's time limit plus 5 s has run out.
// - the late devices hear every frame and answer each 2 s, 3 s or 5 s after it, in the order
//   asked, far past every time limit. The engine must follow them: a device that is still
//   answering is not silent, and the save ends saved.
// Targets: on the busy board the RTU save under 6 s, and after a save that the device never
// answered, the next save's own first frame on the wire within 1 s of its call; on the device
// 2 s late the RTU save saved within 12 s and the DTU -> DTU transfer saved within 10 s; on the
// one 3 s late the transfer saved within 12 s; on the one 5 s late the RTU save saved.
//
// The front end's engine runs in Node on real timers, bundled from its TypeScript sources, with
// an in-process stand-in device (support/slow_config_device.mjs) behind its mock transport.
// Each run reads the device's whole configuration first, as the page does, so the engine knows
// the device's type and holds the tree that the changes are collected from. Every save's result
// is checked against the records the device then holds.
//
//   node bench/slow_device_save_bench.mjs [--runs=N]
import { fileURLToPath } from 'node:url';
import { loadBundledModule } from '../e2e/support/bundle_module.mjs';
import { isRtuFrame, isWriteFrame, SlowConfigDevice } from './support/slow_config_device.mjs';

const RUNS = Number(process.argv.find((arg) => arg.startsWith('--runs='))?.slice('--runs='.length) ?? 3);
const BUSY_LATE_MS = 600;
const RTU_SAVE_TARGET_MS = 6000;
const FIRST_FRAME_TARGET_MS = 1000;
const ENTRY = fileURLToPath(new URL('./support/slow_device_engine_entry.ts', import.meta.url));

const lib = await loadBundledModule(ENTRY);
const C = lib.Command;
const SCHEMAS = [lib.CONFIG_OVERVIEW_FIELDS, lib.ConfigFieldSchema];
const QUIET = { info() {}, warn() {}, error() {}, rx() {}, tx() {} };

// ---- the devices -------------------------------------------------------------------------

const RTU_KM42 = 20;
const DTU = 16;
const CN470 = 2;
const EU868 = 5;
const u16 = (value) => [(value >>> 8) & 0xff, value & 0xff];
const u24 = (value) => [(value >>> 16) & 0xff, ...u16(value)];
const u32 = (value) => [(value >>> 24) & 0xff, ...u24(value)];
const i32At = (bytes, at) => ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >> 0;
const ascii = (text, length) => Array.from({ length }, (_, i) => text.charCodeAt(i) || 0);
const hexBytes = (hex) => hex.match(/../g).map((pair) => Number.parseInt(pair, 16));

/** Type, protocol 3, software 2.1, region, battery; and the model name. */
const identity = (type, model) => [
  [C.DevType, [type]],
  [C.BaseInfo, [type, 3, 2, 1, CN470, 100]],
  [0x09, ascii(model, 8)],
];

/** An RTU KM42: current inputs AI1 and AI2 are analog channels 0 and 1, DI1 and DI2 inputs 0 and 1. */
function rtuHoldings() {
  const analog = (channel) => [C.RtuAnalog, [channel, 1, 0, 0, ...u32(20000), ...u32(4000), ...u32(0), ...u16(50)]];
  const input = (slot) => [C.RtuInput, [slot, 1, 0, 3]];
  return [...identity(RTU_KM42, 'KM42'), ...[0, 1, 2, 3].flatMap((slot) => [analog(slot), input(slot)])];
}

/**
 * A DTU with values that an import takes (SF10, RX2 SF12, 1 s and 2 s windows, 115200 8N1 on both
 * ports, every script slot polled each 60 s); with `scripts`, slots 1 to 6 hold a 24-byte poll
 * each, every 120 s, switched on.
 */
function dtuHoldings({ scripts = false } = {}) {
  const holdings = [
    ...identity(DTU, 'DTU'),
    [C.Sf, [10]],
    [C.Rx2FrequencySf, [0, 12]],
    [C.Window, [...u24(1000), ...u24(1000), ...u24(2000), ...u24(1000)]],
    ...[0, 1].flatMap((port) => [[C.Baud, [port, 11]], [C.DataBit, [port, 1]], [C.StopBit, [port, 0]], [C.ParityBit, [port, 0]]]),
    ...Array.from({ length: 17 }, (_, slot) => [C.ItermPeriod, [slot, ...u24(60)]]),
  ];
  if (!scripts) return holdings;
  for (let slot = 1; slot <= 6; slot += 1) {
    const poll = Array.from({ length: 24 }, (_, i) => (slot * 16 + i) & 0xff);
    holdings.push([C.ItermScript, [poll.length + 1, slot, ...poll]], [C.ItermPeriod, [slot, ...u24(120)]], [C.ItermSwitch, [slot, 1]]);
  }
  return holdings;
}

// ---- one session -------------------------------------------------------------------------

/** A fresh device and engine, the device's whole configuration read, everything answered at once. */
async function openSession(holdings) {
  const device = new SlowConfigDevice(holdings);
  const transport = new lib.MockTransport();
  device.attach(transport);
  await transport.connect({ name: 'stand-in' });
  const engine = new lib.ProtocolManager(transport, QUIET);
  if (!(await engine.read_data())) throw new Error('the stand-in device could not be read');
  return { device, engine, transport };
}

/** Every answer the device gives reaches the engine `ms` later, in the order given. */
function answerLate(transport, ms) {
  const deliver = transport.emitRx.bind(transport);
  transport.emitRx = (bytes) => setTimeout(() => deliver(bytes), ms);
}

/**
 * The slow devices: from `slowDown` on, the busy board answers the frames `which` picks 600 ms
 * late and hears nothing meanwhile; a late device answers every frame `ms` late and hears all.
 */
const BUSY_BOARD = {
  name: `busy board, ${BUSY_LATE_MS} ms`,
  slowDown({ device }, which) {
    device.lateMs = BUSY_LATE_MS;
    device.isSlow = which;
  },
};
const lateDevice = (ms) => ({
  ms,
  name: `late device, ${ms / 1000} s`,
  slowDown: ({ transport }) => answerLate(transport, ms),
});

/** The late devices, each in the RTU save and the DTU -> DTU transfer, with the targets set there. */
const LATE_DEVICES = [
  {
    device: lateDevice(2000),
    rtuTarget: { ms: 12_000, text: 'slow saved within 12 s', saved: true },
    transferTarget: { ms: 10_000, text: 'slow saved within 10 s', saved: true },
  },
  { device: lateDevice(3000), transferTarget: { ms: 12_000, text: 'slow saved within 12 s', saved: true } },
  { device: lateDevice(5000), rtuTarget: { text: 'slow saved', saved: true } },
];

const everyFrame = () => true;

/** The edited copy of the engine's tree and the writes the device manager finds for it. */
function edit(engine, change) {
  const edited = lib.deepCopyRecord(engine.protocol_param);
  lib.ensureRtuEventConfig(edited);
  change(edited);
  return { edited, changes: lib.collectChanges(engine.protocol_param, edited, SCHEMAS) };
}

function expectWrites(changes, writes) {
  const found = changes.map(({ instr, index }) => `${instr.toString(16)}:${index}`).join(' ');
  const wanted = writes.map(([instr, index]) => `${instr.toString(16)}:${index}`).join(' ');
  if (found !== wanted) throw new Error(`the edit gives the writes ${found}, not ${wanted}`);
}

const hexOf = (bytes) => bytes.map((byte) => byte.toString(16).padStart(2, '0').toUpperCase()).join(' ');

/**
 * A save from its call: its result, how long it took, and when the first frame of its own (not a
 * question the engine asks the device first) reached the wire.
 */
async function timedSave(engine, device, { changes, edited }) {
  const [firstFrame] = engine.build_save_data_commands(changes, edited);
  const start = performance.now();
  const result = await engine.save_data(changes, edited);
  const ms = performance.now() - start;
  const first = device.heardSince(start).find((entry) => hexOf(entry.bytes) === firstFrame);
  return { result, ms, firstFrameMs: first === undefined ? Number.NaN : first.at - start };
}

const sameBytes = (left, right) => left.length === right.length && left.every((byte, i) => byte === right[i]);

// ---- the scenarios -----------------------------------------------------------------------

const AI1_AI2_DI1_DI2 = (edited) => {
  edited.analogs[0].upper_limit = 18000;
  edited.analogs[1].upper_limit = 19000;
  edited.inputs[0].monitor_mode = 1;
  edited.inputs[1].monitor_mode = 1;
};
const RTU_WRITES = [[C.RtuAnalog, 0], [C.RtuAnalog, 1], [C.RtuInput, 0], [C.RtuInput, 1]];

/** Whether the device holds the four edited records: upper limits at bytes 4-7, monitor modes at byte 2. */
const rtuTook = (device) =>
  i32At(device.record(C.RtuAnalog, 0), 4) === 18000 &&
  i32At(device.record(C.RtuAnalog, 1), 4) === 19000 &&
  device.record(C.RtuInput, 0)[2] === 1 &&
  device.record(C.RtuInput, 1)[2] === 1;

// Each scenario runs with `slow`, one of the slow devices, or without it (undefined) on the quick one.

async function rtuSave(slow, loseOne) {
  const session = await openSession(rtuHoldings());
  const { device, engine } = session;
  try {
    const save = edit(engine, AI1_AI2_DI1_DI2);
    expectWrites(save.changes, RTU_WRITES);
    slow?.slowDown(session, isRtuFrame);
    if (loseOne) device.loseNext(everyFrame);
    const { result, ms } = await timedSave(engine, device, save);
    return { ms, results: [result], took: [rtuTook(device)] };
  } finally {
    engine.terminate();
  }
}

async function saveAfterUnansweredSave(slow) {
  const session = await openSession(rtuHoldings());
  const { device, engine } = session;
  try {
    const first = edit(engine, (edited) => (edited.analogs[0].upper_limit = 18000));
    expectWrites(first.changes, [[C.RtuAnalog, 0]]);
    device.ignoring = true;
    const unanswered = await engine.save_data(first.changes, first.edited);
    device.ignoring = false;
    const second = edit(engine, (edited) => (edited.analogs[1].upper_limit = 19000));
    expectWrites(second.changes, [[C.RtuAnalog, 1]]);
    slow?.slowDown(session, isRtuFrame);
    const { result, firstFrameMs } = await timedSave(engine, device, second);
    const took = i32At(device.record(C.RtuAnalog, 1), 4) === 19000;
    const tookNone = i32At(device.record(C.RtuAnalog, 0), 4) === 20000;
    return { ms: firstFrameMs, results: [unanswered, result], took: [!tookNone, took] };
  } finally {
    engine.terminate();
  }
}

const APP_KEY = '00112233445566778899aabbccddeeff';

async function channelSaveAfterLateKeyAndRegion(slow) {
  const session = await openSession(dtuHoldings());
  const { device, engine } = session;
  try {
    const first = edit(engine, (edited) => {
      edited.lorawan.app_key = APP_KEY;
      edited.info.region = EU868;
    });
    expectWrites(first.changes, [[C.Region, 0], [C.AppKey, 0]]);
    slow?.slowDown(session, isWriteFrame);
    const keyAndRegion = await timedSave(engine, device, first);
    const second = edit(engine, (edited) => (edited.lorawan.channel = { start: 8, end: 15 }));
    expectWrites(second.changes, [[C.Channel, 0]]);
    const channel = await timedSave(engine, device, second);
    const tookFirst = sameBytes(device.record(C.AppKey), hexBytes(APP_KEY)) && device.record(C.Region)[0] === EU868;
    const tookSecond = sameBytes(device.record(C.Channel), [8, 15]);
    return { ms: channel.firstFrameMs, results: [keyAndRegion.result, channel.result], took: [tookFirst, tookSecond] };
  } finally {
    engine.terminate();
  }
}

/** A DTU's whole configuration exported and imported into another DTU, saved in two frames. */
async function dtuTransfer(slow, loseFirst) {
  const source = await openSession(dtuHoldings({ scripts: true }));
  const exported = source.engine.protocol_param;
  const text = lib.configExportText(lib.buildConfigExportFile(exported, exported.info.dev_type));
  source.engine.terminate();
  const session = await openSession(dtuHoldings());
  const { device, engine } = session;
  try {
    const current = engine.protocol_param;
    const type = current.info.dev_type;
    const groups = lib.CONFIG_TRANSFER_GROUPS.map(({ id }) => id).filter((id) => lib.defaultGroupSelection()[id]);
    const { patch, skipped } = lib.buildConfigImportPatch(lib.parseConfigImportFile(text), groups, current, type, lib.FIELD_IMPORT_SCHEMA);
    if (skipped.length > 0) throw new Error(`the import skipped ${skipped.map((entry) => entry.path).join(', ')}`);
    const edited = lib.applyImportedConfig(current, patch, type, lib.FIELD_IMPORT_SCHEMA);
    const changes = lib.collectChanges(current, edited, SCHEMAS);
    const frames = engine.build_save_data_commands(changes, edited).length;
    if (frames !== 2) throw new Error(`the transfer's save takes ${frames} frames, not 2`);
    slow?.slowDown(session, isWriteFrame);
    if (loseFirst) device.loseNext(everyFrame);
    const { result, ms } = await timedSave(engine, device, { changes, edited });
    const took = changes.every(({ instr, index }) => sameBytes(device.record(instr, index), source.device.record(instr, index)));
    return { ms, results: [result], took: [took] };
  } finally {
    engine.terminate();
  }
}

// A target with `saved` is met only where every save of every run on the slow device saved; one
// without `ms` sets no time.
const SCENARIOS = [
  {
    name: 'RTU save of AI1, AI2, DI1, DI2 (a frame each)',
    slowDevice: BUSY_BOARD,
    measured: 'save',
    run: (slow) => rtuSave(slow, false),
    target: { ms: RTU_SAVE_TARGET_MS, text: 'slow under 6 s' },
  },
  {
    name: 'the same, the first request lost',
    slowDevice: BUSY_BOARD,
    measured: 'save',
    run: (slow) => rtuSave(slow, true),
  },
  ...LATE_DEVICES.map(({ device, rtuTarget }) => ({
    name: 'RTU save of AI1, AI2, DI1, DI2 (a frame each)',
    slowDevice: device,
    measured: 'save',
    run: (slow) => rtuSave(slow, false),
    target: rtuTarget,
  })),
  {
    name: 'AI2 save after an AI1 save never answered',
    slowDevice: BUSY_BOARD,
    measured: 'call to first frame',
    run: saveAfterUnansweredSave,
    target: { ms: FIRST_FRAME_TARGET_MS, text: 'both within 1 s' },
    bothSides: true,
  },
  {
    name: 'LoRaWAN channel save after a late-answered key and region save',
    slowDevice: BUSY_BOARD,
    measured: 'call to first frame',
    run: channelSaveAfterLateKeyAndRegion,
  },
  {
    name: 'DTU -> DTU configuration transfer (two frames), the first request lost',
    slowDevice: BUSY_BOARD,
    measured: 'save',
    run: (slow) => dtuTransfer(slow, true),
  },
  ...LATE_DEVICES.map(({ device, transferTarget }) => ({
    name: 'DTU -> DTU configuration transfer (two frames)',
    slowDevice: device,
    measured: 'save',
    run: (slow) => dtuTransfer(slow, false),
    target: transferTarget,
  })),
];

// ---- the runs and the report -------------------------------------------------------------

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

async function side(scenario, slow) {
  const runs = [];
  for (let run = 0; run < RUNS; run += 1) runs.push(await scenario.run(slow));
  // A result must say what the device did: true where it took everything, false where it did not.
  const wrong = runs.filter((run) => run.results.some((result, i) => result !== run.took[i]));
  const allSaved = runs.every((run) => run.results.every((result) => result === true));
  const results = [...new Set(runs.map((run) => run.results.join('/')))].join(' | ');
  return { ms: median(runs.map((run) => run.ms)), results, wrong: wrong.length, allSaved };
}

function targetMet(scenario, slow, quick) {
  const { target } = scenario;
  const worst = scenario.bothSides ? Math.max(slow.ms, quick.ms) : slow.ms;
  return (target.ms === undefined || worst < target.ms) && (!target.saved || slow.allSaved);
}

console.log(`slow devices: the busy board answers ${BUSY_LATE_MS} ms late (RTU frames in the RTU rows, frames that write in the others) and hears nothing meanwhile;`);
console.log(`the late devices answer every frame ${LATE_DEVICES.map(({ device }) => `${device.ms / 1000} s`).join(', ')} late and hear them all; quick device: answers at once`);
console.log(`medians of ${RUNS} runs; results are the saves' own (true/false), in order, for every run\n`);
let failed = false;
const rows = [];
for (const scenario of SCENARIOS) {
  const slow = await side(scenario, scenario.slowDevice);
  const quick = await side(scenario, undefined);
  const met = scenario.target === undefined ? '' : targetMet(scenario, slow, quick) ? 'met' : 'NOT met';
  const wrong = slow.wrong + quick.wrong;
  if (wrong > 0 || met === 'NOT met') failed = true;
  rows.push({
    scenario: scenario.name,
    'slow device': scenario.slowDevice.name,
    measured: scenario.measured,
    slow: seconds(slow.ms),
    quick: seconds(quick.ms),
    'slow/quick': (slow.ms / quick.ms).toFixed(1),
    'results slow': slow.results,
    'results quick': quick.results,
    'device agrees': wrong === 0 ? 'yes' : `NO (${wrong} runs)`,
    target: scenario.target === undefined ? '' : `${scenario.target.text}: ${met}`,
  });
  console.log(`${scenario.name} (${scenario.slowDevice.name}): slow ${seconds(slow.ms)}, quick ${seconds(quick.ms)}`);
}
console.log('');
console.table(rows);
if (failed) {
  console.error('a target is not met, or a save reported other than what the device took');
  process.exitCode = 1;
}
