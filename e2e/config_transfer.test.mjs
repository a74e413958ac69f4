// Configuration transfer with the protocol engine in Node, through the real back end's door,
// against simulated DTUs: a DTU's configuration is changed and exported, then imported into a
// second DTU with the default groups, so that the simulator shows exactly which settings were
// written (addresses, keys and multicast never are); a file with out-of-range values writes only
// the good ones and names the skipped. The field schema is a compact one of the fields these
// tests change, given to the import and to the change collection alike.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { appBinary } from './support/app.mjs';
import { devsimBinary } from './support/devsim.mjs';
import { valueAt } from './support/config_changes.mjs';
import { startEngineBench } from './support/engine_bench.mjs';

const skip = appBinary() && devsimBinary() ? false : 'ZELVOFT_BIN (with zelvoft-devsim beside it) is not set';
const BAUD = 115200;
const en = JSON.parse(readFileSync(new URL('../frontend/lang/en.json', import.meta.url), 'utf8'));
const translate = (key) => key.split('.').reduce((node, step) => node?.[step], en) ?? key;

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

function schemaOf(C) {
  const entry = (instruction, dataPath, spec) => ({ instruction, dataPath, ...spec });
  return {
    lorawan: {
      sf: entry(C.Sf, 'lorawan.sf', { type: 'select', options: [7, 8, 9, 10, 11, 12].map((value) => ({ value, label: `SF${value}` })) }),
      adr: entry(C.Adr, 'lorawan.adr', { type: 'switch' }),
      tx_power: entry(C.SendPower, 'lorawan.tx_power', { type: 'number', min: 0, max: 22 }),
      app_key: entry(C.AppKey, 'lorawan.app_key', { type: 'hex', size: 16 }),
      multicast_id: entry(C.MulticastCfg, 'lorawan.multicast.id', { type: 'number', min: 0, max: 255 }),
    },
    script: { item_3: { period: entry(C.ItermPeriod, 'script[3].period', { type: 'number', min: 1, max: 86400 }) } },
  };
}

/** A fresh simulated DTU, a fresh engine, the link open and the whole configuration read. */
async function readFreshDtu() {
  engine?.terminate();
  await transport?.disconnect().catch(() => {});
  lines.length = 0;
  await devsim.command({ op: 'config_load', profile: 'dtu', baud: BAUD });
  ({ transport, engine } = bench.newEngine(translate, lines));
  await transport.connect({ port: devsim.port, baud: BAUD, data_bits: 8, stop_bits: 1, parity_bits: 0 });
  assert.equal(await engine.wake_up(), true, lines.join('\n'));
  assert.equal(await engine.read_data(), true, lines.join('\n'));
  return lib.deepCopyRecord(engine.protocol_param);
}

/** Saves what differs between the device's tree and the edited one; answers the instructions the simulator took. */
async function save(device, edited) {
  const changes = lib.collectChanges(device, edited, [schemaOf(lib.Command)]);
  await devsim.command({ op: 'config_clear_sets' });
  if (changes.length > 0) assert.equal(await engine.save_data(changes, edited), true, lines.join('\n'));
  const { sets } = await devsim.command({ op: 'config_state' });
  assert.deepEqual(sets.filter((set) => set.code !== 0), []);
  return sets.map((set) => Number.parseInt(set.instr, 16)).sort((a, b) => a - b);
}

const importSchema = () => ({ roots: [schemaOf(lib.Command)], evaluateRule: () => false });
const defaultGroups = () => lib.CONFIG_TRANSFER_GROUPS.map(({ id }) => id).filter((id) => lib.defaultGroupSelection()[id]);

test('a DTU exported and imported into a second DTU writes all but its addresses, keys and multicast', { skip, timeout: 180_000 }, async (t) => {
  if (unsupported) return t.skip(unsupported);
  const C = lib.Command;
  const first = await readFreshDtu();
  const edited = lib.deepCopyRecord(first);
  edited.lorawan.sf = first.lorawan.sf === 10 ? 9 : 10;
  edited.lorawan.adr = !first.lorawan.adr;
  edited.lorawan.tx_power = first.lorawan.tx_power === 16 ? 14 : 16;
  edited.lorawan.app_key = 'ffeeddccbbaa99887766554433221100';
  edited.lorawan.multicast.id = (first.lorawan.multicast.id + 1) % 256;
  edited.script[3].period = first.script[3].period === 120 ? 90 : 120;
  await save(first, edited);
  assert.equal(await engine.read_data(), true, lines.join('\n'));
  const text = lib.configExportText(lib.buildConfigExportFile(engine.protocol_param, engine.protocol_param.info.dev_type));
  assert.match(text, /"app_key": "ffeeddccbbaa99887766554433221100"/);

  const second = await readFreshDtu();
  const imported = lib.parseConfigImportFile(text);
  const type = second.info.dev_type;
  const { patch, skipped } = lib.buildConfigImportPatch(imported, defaultGroups(), second, type, importSchema());
  assert.deepEqual(skipped, []);
  const written = await save(second, lib.applyImportedConfig(second, patch, type, importSchema()));
  assert.deepEqual(written, [C.Adr, C.Sf, C.SendPower, C.ItermPeriod].sort((a, b) => a - b));

  assert.equal(await engine.read_data(), true, lines.join('\n'));
  for (const path of ['lorawan.sf', 'lorawan.adr', 'lorawan.tx_power', 'script[3].period']) {
    assert.deepEqual(valueAt(engine.protocol_param, path), valueAt(edited, path), path);
  }
  assert.equal(engine.protocol_param.lorawan.app_key, second.lorawan.app_key);
  assert.equal(engine.protocol_param.lorawan.multicast.id, second.lorawan.multicast.id);
});

test('a file with out-of-range values writes only the good ones and names the skipped', { skip, timeout: 120_000 }, async (t) => {
  if (unsupported) return t.skip(unsupported);
  const device = await readFreshDtu();
  const sf = device.lorawan.sf === 10 ? 9 : 10;
  const file = JSON.stringify({ schema: 'zelvoft-config.v1', config: { lorawan: { sf, tx_power: 99, adr: 'on' }, script: [{}, {}, {}, { period: 0 }] } });
  const type = device.info.dev_type;
  const { patch, skipped } = lib.buildConfigImportPatch(lib.parseConfigImportFile(file), defaultGroups(), device, type, importSchema());
  assert.deepEqual(
    skipped.map((entry) => entry.path),
    ['lorawan.adr', 'lorawan.tx_power', 'script[3].period'],
  );
  const written = await save(device, lib.applyImportedConfig(device, patch, type, importSchema()));
  assert.deepEqual(written, [lib.Command.Sf]);
});

test('a malformed file or one of another program is refused before anything is written', { skip, timeout: 30_000 }, async (t) => {
  if (unsupported) return t.skip(unsupported);
  assert.throws(() => lib.parseConfigImportFile('{"config": '), /not JSON/);
  assert.throws(() => lib.parseConfigImportFile('{"schema": "other.v1", "config": {}}'), /unsupported config schema/);
  assert.throws(() => lib.parseConfigImportFile('[1, 2]'), /invalid config payload/);
});
