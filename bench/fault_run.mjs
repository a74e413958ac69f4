// Many seeded fault runs of the front end's protocol engine: each seed drives a few hundred reads,
// saves, heartbeats, lifecycle reads and clears and scan starts against devices that hold real
// state, under lost, late, damaged, cut, split, unasked and busy answers and refusals
// (frontend/protocol/testing/faultRun.ts, bundled from its TypeScript sources; the engine runs
// on the run's own clock, so no run waits in real time). It prints what ran, the faults played
// per kind and the violations found per kind with their seeds; there must be none.
//
//   node bench/fault_run.mjs [seeds, default 200] [--from=first seed] [--operations=per seed]
//   node bench/fault_run.mjs [...] --list                  prints every violation, not one per kind
//   node bench/fault_run.mjs --seed=S [--operations=N] [--trace]   plays one seed again, with the
//                                                      engine's log (and each operation as it ends)
import { fileURLToPath } from 'node:url';
import { loadBundledModule } from '../e2e/support/bundle_module.mjs';

const option = (name) => process.argv.find((arg) => arg.startsWith(`--${name}=`))?.slice(name.length + 3);
const SEEDS = Number(process.argv.slice(2).find((arg) => /^\d+$/.test(arg)) ?? 200);
const FIRST_SEED = Number(option('from') ?? 1);
const OPERATIONS = Number(option('operations') ?? 150);
const REPLAY = option('seed');
const LIST = process.argv.includes('--list');
const SEEDS_SHOWN_PER_KIND = 12;
const ENTRY = fileURLToPath(new URL('../frontend/protocol/testing/faultRun.ts', import.meta.url));

const { runFaultSeed, formatViolation } = await loadBundledModule(ENTRY);

if (REPLAY !== undefined) {
  const trace = process.argv.includes('--trace') ? (text) => console.log(text) : undefined;
  const report = await runFaultSeed({ seed: Number(REPLAY), operations: OPERATIONS, keepLog: true, trace });
  for (const violation of report.violations) console.log(`${formatViolation(violation)}\n`);
  for (const text of report.trouble) console.log(`run trouble: ${text}`);
  console.log(`seed ${REPLAY}: ${report.operations} operations, ${report.violations.length} violation(s)`);
  process.exit(report.violations.length === 0 && report.trouble.length === 0 ? 0 : 1);
}

const started = performance.now();
const totals = { operations: 0, successes: 0, byKind: {}, faults: {}, violations: [], trouble: [] };
for (let seed = FIRST_SEED; seed < FIRST_SEED + SEEDS; seed += 1) {
  const report = await runFaultSeed({ seed, operations: OPERATIONS });
  totals.operations += report.operations;
  totals.successes += report.successes;
  for (const [kind, count] of Object.entries(report.byKind)) totals.byKind[kind] = (totals.byKind[kind] ?? 0) + count;
  for (const [kind, count] of Object.entries(report.faultsPlayed)) totals.faults[kind] = (totals.faults[kind] ?? 0) + count;
  totals.violations.push(...report.violations);
  totals.trouble.push(...report.trouble);
}
const seconds = (performance.now() - started) / 1000;

const table = (record) => Object.entries(record).map(([kind, count]) => `    ${kind.padEnd(24)} ${count}`).join('\n');
console.log(`seeds ${FIRST_SEED}..${FIRST_SEED + SEEDS - 1}, ${OPERATIONS} operations each, in ${seconds.toFixed(1)} s`);
console.log(`operations run: ${totals.operations} (${totals.successes} succeeded)\n${table(totals.byKind)}`);
console.log(`faults played:\n${table(totals.faults)}`);
const byKind = new Map();
for (const violation of totals.violations) byKind.set(violation.kind, [...(byKind.get(violation.kind) ?? []), violation]);
console.log(`violations found: ${totals.violations.length} (must be none)`);
for (const [kind, found] of byKind) {
  const seeds = [...new Set(found.map(({ seed }) => seed))];
  console.log(`    ${kind.padEnd(24)} ${found.length} in ${seeds.length} seed(s): ${seeds.slice(0, SEEDS_SHOWN_PER_KIND).join(', ')}${seeds.length > SEEDS_SHOWN_PER_KIND ? ', ...' : ''}`);
}
for (const found of byKind.values()) for (const violation of LIST ? found : found.slice(0, 1)) console.log(`\n${formatViolation(violation)}`);
if (totals.trouble.length > 0) console.log(`\nthe run's own trouble (${totals.trouble.length}):\n${totals.trouble.slice(0, 10).join('\n')}`);
if (totals.violations.length > 0) console.log(`\nplay one again with its log: node bench/fault_run.mjs --seed=S --operations=${OPERATIONS} --trace`);
process.exit(totals.violations.length === 0 && totals.trouble.length === 0 ? 0 : 1);
