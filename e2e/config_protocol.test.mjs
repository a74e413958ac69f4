// The protocol engine in Node, through the real back end's door, against the simulated devices
// on a pseudo-terminal: for each profile wake, read everything, the heartbeat and the post-read
// sequence, then a save of a change in every field group, and a second read that returns the
// changed values; then the faults a real link shows (lost, late, split and broken replies, junk,
// error codes, busy devices) and a save refused before anything was sent.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { appBinary } from './support/app.mjs';
import { devsimBinary } from './support/devsim.mjs';
import { changesFor, valueAt } from './support/config_changes.mjs';
import { startEngineBench } from './support/engine_bench.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const BAUD = 115200;
const en = JSON.parse(readFileSync(new URL('../frontend/lang/en.json', import.meta.url), 'utf8'));

const translate = (key, values = {}) => {
  const text = key.split('.').reduce((node, step) => node?.[step], en);
  return typeof text === 'string' ? text.replace(/\{(\w+)\}/g, (_, name) => String(values[name] ?? '')) : key;
};

let bench;
let devsim;
let unsupported = null;
let lib;
let engine;
let transport;
const lines = [];

before(async () => {
  if (skip) return;
  bench = await startEngineBench();
  ({ devsim, unsupported, lib } = bench);
});

after(async () => {
  engine?.terminate();
  await transport?.disconnect().catch(() => {});
  await bench?.stop();
});

/** A fresh device of the profile, a fresh engine, the link open and the device awake. */
async function connect(profile) {
  engine?.terminate();
  await transport?.disconnect().catch(() => {});
  lines.length = 0;
  const loaded = await devsim.command({ op: 'config_load', profile, baud: BAUD });
  await devsim.command({ op: 'config_timing', link_test_ms: 100, script_step_ms: 20, scan_report_ms: 20 });
  ({ transport, engine } = bench.newEngine(translate, lines));
  await transport.connect({ port: devsim.port, baud: BAUD, data_bits: 8, stop_bits: 1, parity_bits: 0 });
  assert.equal(await engine.wake_up(), true, lines.join('\n'));
  return loaded;
}

const state = () => devsim.command({ op: 'config_state' });
const hexOf = (text) => Buffer.from(text, 'hex');

for (const profile of ['sht3x', 'door_magnet', 'dtu', 'dtu_xv8', 'rtu_km41', 'rtu_km44']) {
  test(`${profile}: read, post-read sequence, save of every group and a second read`, { skip, timeout: 180_000 }, async (t) => {
    if (unsupported) return t.skip(unsupported);
    const loaded = await connect(profile);
    assert.equal(await engine.read_data(), true, lines.join('\n'));
    const device = await state();
    const tree = engine.protocol_param;
    assert.equal(tree.info.dev_type, loaded.device_type);
    assert.equal(tree.lorawan.dev_eui, device.values['11'].toLowerCase());
    assert.equal(tree.lorawan.app_key, device.values['13'].toLowerCase());
    assert.ok(tree.device_model, 'the model read was answered');
    assert.equal(engine.heartbeat.running, true);
    assert.equal(await engine.send_heartbeat(), true, lines.join('\n'));

    const startup = await engine.run_post_read_startup_sequence();
    assert.deepEqual(startup, { realtimeOk: true, lorawanOk: true, lorawanAttempts: 1 }, lines.join('\n'));
    assert.equal(engine.protocol_param.link_test.lorawan.status, 'success');

    const edited = lib.deepCopyRecord(engine.protocol_param);
    if (profile.startsWith('rtu')) lib.ensureRtuEventConfig(edited);
    const { changes, paths } = changesFor(lib.Command, profile, edited);
    const frames = engine.build_save_data_commands(changes, edited).map((frame) => frame.replaceAll(' ', ''));
    await devsim.command({ op: 'config_clear_sets' });
    assert.equal(await engine.save_data(changes, edited), true, lines.join('\n'));
    const saved = await state();
    assert.deepEqual(saved.set_frames, frames);
    assert.deepEqual(saved.sets.filter((set) => set.code !== 0), []);

    assert.equal(await engine.read_data(), true, lines.join('\n'));
    for (const path of paths) assert.deepEqual(valueAt(engine.protocol_param, path), valueAt(edited, path), path);
  });
}

test('a region change reads the new channel range back in the same save', { skip, timeout: 60_000 }, async (t) => {
    if (unsupported) return t.skip(unsupported);
  await connect('sht3x');
  assert.equal(await engine.read_data(), true);
  const edited = lib.deepCopyRecord(engine.protocol_param);
  edited.info.region = 8;
  await devsim.command({ op: 'config_set_value', key: '1B', hex: '080F' });
  assert.equal(await engine.save_data([{ instr: lib.Command.Region, index: 0 }], edited), true, lines.join('\n'));
  assert.deepEqual({ ...engine.protocol_param.lorawan.channel }, { start: 8, end: 15 });
});

test('lost, late, split, broken and junk-framed replies still give the whole configuration', { skip, timeout: 180_000 }, async (t) => {
    if (unsupported) return t.skip(unsupported);
  await connect('dtu');
  assert.equal(await engine.read_data(), true);
  const reference = JSON.stringify(engine.protocol_param);
  // Each fault with what shows that it struck: the lines the engine logs for it.
  const faults = [
    [{ drop_replies: 2 }, '正在重试'],
    [{ bad_checksums: 2 }, 'Checksum failed'],
    [{ split_at: [1, 3, 9], split_pause_ms: 20, junk_hex: '55AAEC' }, null],
    [{ reply_delay_ms: 150 }, null],
    // Later than the first tries' limits: a retry gets the answer, and the late ones are ignored.
    [{ reply_delay_ms: 500 }, '已忽略'],
  ];
  for (const [fault, sign] of faults) {
    await devsim.command({ op: 'config_fault', clear: true, ...fault });
    lines.length = 0;
    assert.equal(await engine.read_data(), true, `${JSON.stringify(fault)}\n${lines.join('\n')}`);
    if (sign) assert.ok(lines.some((line) => line.includes(sign)), `${JSON.stringify(fault)} left no trace`);
    // The model is read once; a late answer to it still lands in the tree when it comes.
    await new Promise((resolve) => setTimeout(resolve, (fault.reply_delay_ms ?? 0) + 100));
    const read = JSON.parse(JSON.stringify(engine.protocol_param));
    delete read.heartbeat_ts;
    const expected = JSON.parse(reference);
    delete expected.heartbeat_ts;
    assert.deepEqual(read, expected, JSON.stringify(fault));
  }
  await devsim.command({ op: 'config_fault', clear: true });
});

test('error codes, busy devices and silence end as the engine says', { skip, timeout: 180_000 }, async (t) => {
    if (unsupported) return t.skip(unsupported);
  await connect('dtu');
  assert.equal(await engine.read_data(), true);
  const edited = lib.deepCopyRecord(engine.protocol_param);
  edited.lorawan.sf = 11;

  await devsim.command({ op: 'config_fault', clear: true, error_codes: { '1C': 9 } });
  assert.equal(await engine.save_data([{ instr: lib.Command.Sf, index: 0, labels: ['config.restart_now'] }], edited), false);
  assert.equal(engine.get_last_save_error_message(), 'Not supported by this device: Restart Now');

  await devsim.command({ op: 'config_fault', clear: true, busy: { '06': 1 } });
  assert.equal(await engine.lorawan_link_test(), true, lines.join('\n'));
  assert.ok(lines.some((line) => line.includes('LoRaWAN链路测试忙，700ms 后重试 (1/1)')));

  await devsim.command({ op: 'config_fault', clear: true, silent_heartbeats: true });
  assert.equal(await engine.send_heartbeat(), false);

  // A device that answers every frame past its limit is slow, not silent: it is read whole. One
  // that answers nothing is not.
  await devsim.command({ op: 'config_fault', clear: true, reply_delay_ms: 1000 });
  assert.equal(await engine.read_data(), true);
  await devsim.command({ op: 'config_fault', clear: true, mute_after_set_frames: 0 });
  assert.equal(await engine.read_data(), false);
  await devsim.command({ op: 'config_fault', clear: true });
});

test('a save that cannot be built sends nothing and names the field', { skip, timeout: 60_000 }, async (t) => {
    if (unsupported) return t.skip(unsupported);
  await connect('rtu_km44');
  assert.equal(await engine.read_data(), true);
  const edited = lib.deepCopyRecord(engine.protocol_param);
  edited.lorawan.sf = 8;
  edited.lorawan.app_key = '01';
  await devsim.command({ op: 'config_clear_sets' });
  await assert.rejects(
    engine.save_data([{ instr: lib.Command.Sf, index: 0 }, { instr: lib.Command.AppKey, index: 0 }], edited),
    /Cannot write 应用密钥: lorawan.app_key must be 16 bytes, not 1/,
  );
  assert.deepEqual((await state()).set_frames, []);
});
