// Many seeded fault runs of the front end's protocol engine: each seed drives a few hundred reads,
// saves, heartbeats, lifecycle reads and clears, scan starts and wakes against devices that hold
// real state, under lost, late, very late, damaged, cut, split, paced, unasked and busy answers,
// answers that lose a frame, lone reports, refusals, slow devices (up to 5 s past every limit),
// devices late by 0-3 s at random, sleeping devices, Batch records by channel, and slow devices
// that go quiet for a save, some still sending reports of their own (frontend/protocol/testing/
// faultRun.ts, bundled from its TypeScript sources; the engine runs on the run's own clock, so no
// run waits in real time). It prints what
// ran, the faults played per kind, the violations and the false failures (saves, clears and
// wakes called failed although the device did them and said so while the engine still waited)
// per kind with their seeds, there must be none of either; for each slow or lossy kind of fault
// what it cost: the operations called failed although done, and their time on the run's clock
// against the same kinds of operation without faults; and how soon the saves to a device gone
// quiet were called failed, against the time the device's lateness allows.
//
//   node bench/fault_run.mjs [seeds, default 200] [--from=first seed] [--operations=per seed]
//   node bench/fault_run.mjs [...] --list                  prints every violation and false failure, not one per kind
//   node bench/fault_run.mjs [...] --cover                 prints the seeds that play every kind of fault
//                                                      (for the test's seeds), and the device kinds each meets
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
const COVER = process.argv.includes('--cover');
const SEEDS_SHOWN_PER_KIND = 12;
/** The faults whose cost is shown. */
const SLOW_OR_LOSSY = [
  'late', 'veryLate', 'slowDevice', 'lateAtRandom', 'slowThenQuiet', 'split', 'slowPieces', 'pacedFrames', 'asleep', 'requestLost', 'answerLost', 'frameLost', 'busy',
];
/** The bands of lateness the saves to a device gone quiet are shown in, in ms past its limits. */
const QUIET_BANDS = [[2000, 4000], [4000, 6000], [6000, 8001]];
const COVER_SHOWN = 40;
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
const totals = { operations: 0, successes: 0, byKind: {}, faults: {}, violations: [], falseFailures: [], costs: [], quietSaves: [], trouble: [] };
/** Per seed: the kinds of fault it did not play, the device kinds it met, and how late its devices gone quiet had answered. */
const coverage = [];
for (let seed = FIRST_SEED; seed < FIRST_SEED + SEEDS; seed += 1) {
  const report = await runFaultSeed({ seed, operations: OPERATIONS });
  const quietLateMs = [...new Set(report.quietSaves.map(({ lateMs }) => lateMs))];
  coverage.push({ seed, unplayed: Object.keys(report.faultsPlayed).filter((kind) => report.faultsPlayed[kind] === 0), devices: report.devices, quietLateMs });
  totals.operations += report.operations;
  totals.successes += report.successes;
  for (const [kind, count] of Object.entries(report.byKind)) totals.byKind[kind] = (totals.byKind[kind] ?? 0) + count;
  for (const [kind, count] of Object.entries(report.faultsPlayed)) totals.faults[kind] = (totals.faults[kind] ?? 0) + count;
  totals.violations.push(...report.violations);
  totals.falseFailures.push(...report.falseFailures);
  totals.costs.push(...report.costs);
  totals.quietSaves.push(...report.quietSaves);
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
  console.log('what slow or lossy faults cost: operations met, saves/clears/wakes among them called failed although done (of them heard in time: false failures;');
  console.log('  answering: the device still handing over an answer within a try\'s limit of the result),');
  console.log('  run-clock ms per operation against the same kinds of operation without any fault:');
  for (const fault of SLOW_OR_LOSSY) {
    const under = costs.filter(({ faults }) => faults.includes(fault));
    const compared = under.filter(({ kind }) => quickMs(kind) !== undefined);
    if (under.length === 0) continue;
    const done = under.filter(({ failedButDone }) => failedButDone);
    const heard = done.filter(({ falseFailure }) => falseFailure);
    const answering = done.filter(({ keptAnswering }) => keptAnswering);
    const changes = under.filter(({ kind }) => kind.startsWith('save') || kind === 'lifecycle clear' || kind === 'wake and read');
    const mean = compared.reduce((sum, { ms }) => sum + ms, 0) / Math.max(1, compared.length);
    const meanQuick = compared.reduce((sum, { kind }) => sum + quickMs(kind), 0) / Math.max(1, compared.length);
    const failed = `${done.length}/${changes.length} (${heard.length} heard, ${answering.length} answering)`;
    const time = `${Math.round(mean)} ms/op vs ${Math.round(meanQuick)} quick (x${(mean / Math.max(1, meanQuick)).toFixed(1)})`;
    console.log(`    ${fault.padEnd(14)} ${String(under.length).padStart(6)} ops   failed although done ${failed.padEnd(32)} ${time}`);
  }
}

/** How soon the saves to a device gone quiet were called failed, per band of how late it answered before. */
function printQuietSaves(saves) {
  console.log(`saves to a device gone quiet after answering late: ${saves.length}, called failed ${saves.filter(({ failed }) => failed).length}`);
  console.log("  time from the save's call to its result on the run's clock, against the time its lateness allows:");
  for (const [from, to] of QUIET_BANDS) {
    const band = saves.filter(({ lateMs, ms }) => lateMs >= from && lateMs < to && ms !== undefined);
    if (band.length === 0) continue;
    const times = band.map(({ ms }) => ms).sort((a, b) => a - b);
    const within = band.filter(({ ms, boundMs }) => ms <= boundMs).length;
    const worst = band.reduce((most, save) => (save.ms / save.boundMs > most.ms / most.boundMs ? save : most));
    const late = `${from / 1000}-${Math.floor(to / 1000)} s late`;
    console.log(
      `    ${late.padEnd(12)} ${String(band.length).padStart(5)} saves   within it ${within}/${band.length}   median ${times[Math.floor(times.length / 2)]} ms, ` +
        `longest against its bound ${worst.ms} of ${worst.boundMs} ms (${worst.lateMs} ms late; seed ${worst.seed}, operation ${worst.operation})`,
    );
  }
}

/** Seeds that each play every kind of fault, with the device kinds they meet and how late their devices gone quiet were; else the seeds that miss the fewest. */
function printCover() {
  const full = coverage.filter(({ unplayed }) => unplayed.length === 0);
  const shownSeeds = full.length > 0 ? full : [...coverage].sort((a, b) => a.unplayed.length - b.unplayed.length);
  console.log(full.length > 0 ? `seeds that play every kind of fault: ${full.length}` : 'no seed plays every kind of fault; those that miss the fewest:');
  for (const { seed, unplayed, devices, quietLateMs } of shownSeeds.slice(0, COVER_SHOWN)) {
    const quiet = quietLateMs.length > 0 ? `; gone quiet after ${quietLateMs.map((ms) => (ms / 1000).toFixed(1)).join(', ')} s late` : '';
    console.log(`    seed ${String(seed).padEnd(6)} devices: ${devices.join(', ')}${quiet}${unplayed.length > 0 ? `; misses ${unplayed.join(', ')}` : ''}`);
  }
}

if (COVER) {
  printCover();
  process.exit(0);
}
const shown = [...printFound('violations found', totals.violations), ...printFound('false failures found', totals.falseFailures)];
printCosts(totals.costs);
printQuietSaves(totals.quietSaves);
for (const one of shown) console.log(`\n${formatViolation(one)}`);
if (totals.trouble.length > 0) console.log(`\nthe run's own trouble (${totals.trouble.length}):\n${totals.trouble.slice(0, 10).join('\n')}`);
if (shown.length > 0) console.log(`\nplay one again with its log: node bench/fault_run.mjs --seed=S --operations=${OPERATIONS} --trace`);
process.exit(shown.length === 0 && totals.trouble.length === 0 ? 0 : 1);
