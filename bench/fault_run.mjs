// Many seeded fault runs of the front end's protocol engine: each seed drives a few hundred reads,
// saves, heartbeats, lifecycle reads and clears, scan starts and wakes against devices that hold
// real state, under lost, late, very late, damaged, cut, split, paced, unasked and busy answers,
// answers that lose a frame, lone reports, refusals, slow and sleeping devices and Batch records
// by channel (frontend/protocol/testing/faultRun.ts, bundled from its TypeScript sources; the
// engine runs on the run's own clock, so no run waits in real time). It prints what ran, the
// faults played per kind, the violations and the false failures (saves, clears and wakes called
// failed although the device did them and said so while the engine still waited) per kind with
// their seeds, there must be none of either; and for each slow or lossy kind of fault what it
// cost: the operations called failed although done, and their time on the run's clock against
// the same kinds of operation without faults.
//
//   node bench/fault_run.mjs [seeds, default 200] [--from=first seed] [--operations=per seed]
//   node bench/fault_run.mjs [...] --list                  prints every violation and false failure, not one per kind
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
/** The faults whose cost is shown. */
const SLOW_OR_LOSSY = ['late', 'veryLate', 'slowDevice', 'split', 'slowPieces', 'pacedFrames', 'asleep', 'requestLost', 'answerLost', 'frameLost', 'busy'];
const ENTRY = fileURLToPath(new URL('../frontend/protocol/testing/faultRun.ts', import.meta.url));

const { runFaultSeed, formatViolation } = await loadBundledModule(ENTRY);

if (REPLAY !== undefined) {
  const trace = process.argv.includes('--trace') ? (text) => console.log(text) : undefined;
  const report = await runFaultSeed({ seed: Number(REPLAY), operations: OPERATIONS, keepLog: true, trace });
  for (const violation of [...report.violations, ...report.falseFailures]) console.log(`${formatViolation(violation)}\n`);
  for (const text of report.trouble) console.log(`run trouble: ${text}`);
  console.log(`seed ${REPLAY}: ${report.operations} operations, ${report.violations.length} violation(s), ${report.falseFailures.length} false failure(s)`);
  process.exit(report.violations.length + report.falseFailures.length + report.trouble.length === 0 ? 0 : 1);
}

const started = performance.now();
const totals = { operations: 0, successes: 0, byKind: {}, faults: {}, violations: [], falseFailures: [], costs: [], trouble: [] };
for (let seed = FIRST_SEED; seed < FIRST_SEED + SEEDS; seed += 1) {
  const report = await runFaultSeed({ seed, operations: OPERATIONS });
  totals.operations += report.operations;
  totals.successes += report.successes;
  for (const [kind, count] of Object.entries(report.byKind)) totals.byKind[kind] = (totals.byKind[kind] ?? 0) + count;
  for (const [kind, count] of Object.entries(report.faultsPlayed)) totals.faults[kind] = (totals.faults[kind] ?? 0) + count;
  totals.violations.push(...report.violations);
  totals.falseFailures.push(...report.falseFailures);
  totals.costs.push(...report.costs);
  totals.trouble.push(...report.trouble);
}
const seconds = (performance.now() - started) / 1000;

/** `kind count` pairs, several to a line. */
const table = (record) => {
  const cells = Object.entries(record).map(([kind, count]) => `${kind} ${count}`.padEnd(26));
  return Array.from({ length: Math.ceil(cells.length / 4) }, (_, row) => `    ${cells.slice(row * 4, row * 4 + 4).join('').trimEnd()}`).join('\n');
};
console.log(`seeds ${FIRST_SEED}..${FIRST_SEED + SEEDS - 1}, ${OPERATIONS} operations each, in ${seconds.toFixed(1)} s`);
console.log(`operations run: ${totals.operations} (${totals.successes} succeeded)\n${table(totals.byKind)}`);
console.log(`faults played:\n${table(totals.faults)}`);
/** The found ones per kind with their seeds, and the first of each kind (or all of them with --list). */
function printFound(title, found) {
  const byKind = new Map();
  for (const one of found) byKind.set(one.kind, [...(byKind.get(one.kind) ?? []), one]);
  console.log(`${title}: ${found.length} (must be none)`);
  for (const [kind, ones] of byKind) {
    const seeds = [...new Set(ones.map(({ seed }) => seed))];
    console.log(`    ${kind.padEnd(24)} ${ones.length} in ${seeds.length} seed(s): ${seeds.slice(0, SEEDS_SHOWN_PER_KIND).join(', ')}${seeds.length > SEEDS_SHOWN_PER_KIND ? ', ...' : ''}`);
  }
  return [...byKind.values()].flatMap((ones) => (LIST ? ones : ones.slice(0, 1)));
}

/** Per slow or lossy kind: the operations called failed although done, and the run-clock time per operation against the same kinds without faults. */
function printCosts(costs) {
  const quick = new Map();
  for (const { kind, faults, ms } of costs.filter(({ faults }) => faults.length === 0)) {
    const sum = quick.get(kind) ?? { ms: 0, count: 0 };
    quick.set(kind, { ms: sum.ms + ms, count: sum.count + 1 });
  }
  const quickMs = (kind) => (quick.has(kind) ? quick.get(kind).ms / quick.get(kind).count : undefined);
  console.log('what slow or lossy faults cost: operations met, saves/clears/wakes among them called failed although done (of them heard in time: false failures),');
  console.log('  run-clock ms per operation against the same kinds of operation without any fault:');
  for (const fault of SLOW_OR_LOSSY) {
    const under = costs.filter(({ faults }) => faults.includes(fault));
    const compared = under.filter(({ kind }) => quickMs(kind) !== undefined);
    if (under.length === 0) continue;
    const done = under.filter(({ failedButDone }) => failedButDone);
    const heard = done.filter(({ falseFailure }) => falseFailure);
    const changes = under.filter(({ kind }) => kind.startsWith('save') || kind === 'lifecycle clear' || kind === 'wake and read');
    const mean = compared.reduce((sum, { ms }) => sum + ms, 0) / Math.max(1, compared.length);
    const meanQuick = compared.reduce((sum, { kind }) => sum + quickMs(kind), 0) / Math.max(1, compared.length);
    const failed = `${done.length}/${changes.length} (${heard.length} heard)`;
    const time = `${Math.round(mean)} ms/op vs ${Math.round(meanQuick)} quick (x${(mean / Math.max(1, meanQuick)).toFixed(1)})`;
    console.log(`    ${fault.padEnd(12)} ${String(under.length).padStart(6)} ops   failed although done ${failed.padEnd(18)} ${time}`);
  }
}

const shown = [...printFound('violations found', totals.violations), ...printFound('false failures found', totals.falseFailures)];
printCosts(totals.costs);
for (const one of shown) console.log(`\n${formatViolation(one)}`);
if (totals.trouble.length > 0) console.log(`\nthe run's own trouble (${totals.trouble.length}):\n${totals.trouble.slice(0, 10).join('\n')}`);
if (shown.length > 0) console.log(`\nplay one again with its log: node bench/fault_run.mjs --seed=S --operations=${OPERATIONS} --trace`);
process.exit(shown.length === 0 && totals.trouble.length === 0 ? 0 : 1);
