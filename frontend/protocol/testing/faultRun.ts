// One seeded fault run: the engine on a clock of its own against devices that hold real state,
// a few hundred operations drawn from the seed, each under faults drawn from the seed; a device
// may be slow, or late by a different time each answer, for its whole session or a stretch of it,
// or slow for a few operations and then quiet for a save or two, which must fail within a time
// its lateness allows (those times are kept for the report). After each operation the run checks what
// its result promised (faultOperations.ts) and that no field shows a value that is not its own
// (faultChecks.ts), at the moment the operation ends and again before the next one starts. Whatever
// is wrong is kept with the seed, the operation's number, the faults played and the engine's log
// of it when asked, so a failure can be played again. So is a false failure: a save, clear or
// wake called failed although the device did it and said so while the engine still waited. Each
// operation's time on the run's clock is kept too, to weigh what a slow or lossy device costs.
//
// Plain TypeScript without the test runner, so that the benchmark can bundle it.
import { ProtocolManager } from '../protocolManager'
import type { ProtocolLogger } from '../protocolLogger'
import { blankFields, checkFieldsOwnOrUnchanged, modelFields, type Problem } from './faultChecks'
import { FAULT_KINDS, FaultLine, SEND_FAULTS, type FaultKind, type Lateness, type SendFault } from './faultLine'
import { drawOperation, quietSaveOperation, translateFaultRun, type FailedButDone, type Operation, type QuietSave, type Session } from './faultOperations'
import { recordingLogger, type RecordingLogger } from './recordingLogger'
import { SeededRandom } from './seededRandom'
import { DEVICE_KINDS, StateDevice } from './stateDevice'
import { SteppingClock } from './steppingClock'

export interface FaultRunOptions {
  seed: number
  operations: number
  /** Keep the engine's log of each operation with its violations (for a replay). */
  keepLog?: boolean
  /** Told each operation as it ends: its number, action, result and faults (for a replay). */
  trace?: (text: string) => void
}

export interface Violation {
  seed: number
  operation: number
  device: string
  action: string
  kind: string
  problem: string
  faults: string[]
  /** The faults of the operation before, whose late answers may still have been on their way. */
  earlierFaults: string[]
  log?: string[]
}

/** A save to a device gone quiet after answering late, with the operation it was. */
export interface QuietSaveTime extends QuietSave {
  seed: number
  operation: number
}

/** What one operation cost and whether it was called failed although done. */
export interface OperationCost {
  kind: string
  /** The kinds of fault it met, each once. */
  faults: FaultKind[]
  /** Its time on the run's clock. */
  ms: number
  /** Called failed although the device did all it asked (a save, clear or wake). */
  failedButDone: boolean
  /** And the device said so while the engine still waited for an answer. */
  falseFailure: boolean
  /**
   * And the device was still answering when the engine gave up: a piece of an answer came within
   * the limit of the engine's try before the result, the least the engine waits after an answer.
   */
  keptAnswering: boolean
}

export interface FaultRunReport {
  seed: number
  operations: number
  /** The kinds of device its sessions met. */
  devices: string[]
  /** Operations that answered true (or, for the counters, a record). */
  successes: number
  byKind: Record<string, number>
  faultsPlayed: Record<FaultKind, number>
  violations: Violation[]
  /** Saves, clears and wakes called failed although the device did them and said so while the engine waited. */
  falseFailures: Violation[]
  costs: OperationCost[]
  /** The saves to a device gone quiet, with the time each took to fail and the time it may take. */
  quietSaves: QuietSaveTime[]
  /** Requests the run's device could not take: faults of the run itself. */
  trouble: string[]
}

/** How long one operation may run on the run's clock before it counts as hanging. */
const OPERATION_LIMIT_MS = 600_000
const SESSION_LENGTH = { min: 20, max: 50 }
const LOG_LINES_KEPT = 400
const LINE_SEED_MIX = 0x9e3779b9
const QUIET: ProtocolLogger = { info() {}, warn() {}, error() {}, rx() {}, tx() {} }

/**
 * How often a session's device answers late, and how: slow, or late by a different time each
 * answer, for the whole session or a stretch of it; or slow by one lateness for a few operations
 * and then quiet for a save or two.
 */
const LATE_SESSIONS = { slowDevice: 30, lateAtRandom: 12, slowThenQuiet: 12, never: 46 }
const LATE_STRETCHES = { whole: 3, stretch: 5 }
/** How much later than each limit a slow device answers. */
const SLOW_FROM_MS = [1000, 4500] as const
const SLOW_SPREAD_MS = 500
const SLOW_LONGEST_MS = 5000
const AT_RANDOM_MS = { fromMs: 0, toMs: 3000 }
/**
 * A device that goes quiet: how late it answers before, for how many operations, how many saves it
 * then hears nothing of, and how often it meanwhile sends a report of its own, if it does.
 */
const SLOW_THEN_QUIET = { lateMs: [2000, 8000], slowOperations: [2, 5], quietSaves: [1, 2], reportEveryMs: [[undefined, 2], [2000, 1], [10000, 1]] } as const
/** How often an operation meets a lone report of the device's own, and how soon after it begins. */
const LONE_REPORT_CHANCE = 0.2
const LONE_REPORT_WITHIN_MS = 3000

/**
 * The operations of a session, by their number in it, in which its device answers late, and the
 * saves after them that it does not hear, while it sends a report of its own every `reportEveryMs`.
 */
interface LateStretch {
  first: number
  last: number
  lateness: Lateness
  quietSaves: number
  reportEveryMs?: number
}

interface RunSession extends Session {
  blanks: ReturnType<typeof blankFields>
  log?: RecordingLogger
  late?: LateStretch
}

/** Whether and how the session's device answers late, among its `length` operations. */
function drawLateness(random: SeededRandom, length: number): LateStretch | undefined {
  const kind = random.weighted(Object.entries(LATE_SESSIONS) as [keyof typeof LATE_SESSIONS, number][])
  if (kind === 'never') return undefined
  if (kind === 'slowThenQuiet') {
    const lateMs = random.int(...SLOW_THEN_QUIET.lateMs)
    const slow = random.int(...SLOW_THEN_QUIET.slowOperations)
    const quietSaves = random.int(...SLOW_THEN_QUIET.quietSaves)
    const reportEveryMs = random.weighted(SLOW_THEN_QUIET.reportEveryMs)
    const first = random.int(0, length - slow - quietSaves)
    return { first, last: first + slow - 1, lateness: { kind, fromMs: lateMs, toMs: lateMs }, quietSaves, reportEveryMs }
  }
  let lateness: Lateness = { kind, ...AT_RANDOM_MS }
  if (kind === 'slowDevice') {
    const fromMs = random.int(...SLOW_FROM_MS)
    lateness = { kind, fromMs, toMs: Math.min(SLOW_LONGEST_MS, fromMs + random.int(0, SLOW_SPREAD_MS)) }
  }
  const when = random.weighted(Object.entries(LATE_STRETCHES) as [keyof typeof LATE_STRETCHES, number][])
  if (when === 'whole') return { first: 0, last: length, lateness, quietSaves: 0 }
  const first = random.int(0, length - 1)
  return { first, last: random.int(first, length - 1), lateness, quietSaves: 0 }
}

/** What the session's device does in operation `inSession`: answers late, hears nothing of a save, or neither. */
function lateAt(late: LateStretch | undefined, inSession: number): { lateness?: Lateness; quiet?: { lateMs: number; reportEveryMs?: number } } {
  if (late === undefined || inSession < late.first) return {}
  if (inSession <= late.last) return { lateness: late.lateness }
  return inSession <= late.last + late.quietSaves ? { quiet: { lateMs: late.lateness.fromMs, reportEveryMs: late.reportEveryMs } } : {}
}

/**
 * `random` draws the devices, operations, values and fault plans; `lineRandom` what depends on
 * how many frames the engine sends (delays, which frame a fault hits), so that a changed engine
 * meets the same operations under the same plans.
 */
function openSession(random: SeededRandom, lineRandom: SeededRandom, keepLog: boolean, length: number): RunSession {
  const device = new StateDevice(random.pick(DEVICE_KINDS), random)
  const clock = new SteppingClock()
  const line = new FaultLine(clock, device, lineRandom)
  const log = keepLog ? recordingLogger() : undefined
  const engine = new ProtocolManager(line, log ?? QUIET, translateFaultRun, { warning() {} }, { clock })
  line.tryLimitMs = () => engine.current_pending?.timeout_ms
  line.engineWaits = () => engine.current_pending !== null
  return { engine, device, line, clock, random, log, blanks: blankFields(device), late: drawLateness(random, length) }
}

interface FaultPlan {
  plan: Map<number, SendFault>
  refuse: boolean
  loneReportMs?: number
}

/**
 * Which sends of the operation meet which fault, whether the device refuses one of a save's
 * fields, and when after the operation begins the device sends a lone report, if it does.
 */
function planFaults(random: SeededRandom, operation: Operation): FaultPlan {
  const plan = new Map<number, SendFault>()
  const loneReportMs = random.chance(LONE_REPORT_CHANCE) ? random.int(0, LONE_REPORT_WITHIN_MS) : undefined
  let refuse = false
  const count = random.weighted([[0, 25], [1, 45], [2, 20], [3, 10]] as const)
  for (let n = 0; n < count; n += 1) {
    if (operation.fields !== undefined && random.chance(1 / (SEND_FAULTS.length + 1))) {
      refuse = true
      continue
    }
    const send = random.int(0, operation.sends - 1)
    if (!plan.has(send)) plan.set(send, random.pick(SEND_FAULTS))
  }
  return { plan, refuse, loneReportMs }
}

/** The pause before the next operation: mostly short, sometimes long enough for late answers to have come. */
function drawGap(random: SeededRandom): number {
  return random.weighted([
    [() => random.int(0, 50), 70],
    [() => random.int(50, 1000), 20],
    [() => random.int(5500, 8000), 10],
  ] as const)()
}

function logOf(session: RunSession, from: number): string[] | undefined {
  return session.log?.lines.slice(from, from + LOG_LINES_KEPT).map(({ level, text, hex }) => `${level}: ${text}${hex ? ` [${hex}]` : ''}`)
}

export async function runFaultSeed({ seed, operations, keepLog = false, trace }: FaultRunOptions): Promise<FaultRunReport> {
  const random = new SeededRandom(seed)
  const lineRandom = new SeededRandom(seed ^ LINE_SEED_MIX)
  const report: FaultRunReport = {
    seed,
    operations: 0,
    devices: [],
    successes: 0,
    byKind: {},
    faultsPlayed: Object.fromEntries(FAULT_KINDS.map((kind) => [kind, 0])) as Record<FaultKind, number>,
    violations: [],
    falseFailures: [],
    costs: [],
    quietSaves: [],
    trouble: [],
  }
  let session: RunSession | undefined
  let sessionLength = 0
  let sessionLeft = 0
  let earlierFaults: string[] = []

  const closeSession = () => {
    if (session === undefined) return
    report.trouble.push(...session.device.trouble.map((text) => `seed ${seed}, ${session!.device.kind.name}: ${text}`))
    session.engine.terminate()
  }

  for (let number = 0; number < operations; number += 1) {
    const first = session === undefined || sessionLeft === 0
    if (first) {
      closeSession()
      sessionLength = random.int(SESSION_LENGTH.min, SESSION_LENGTH.max)
      sessionLeft = sessionLength
      session = openSession(random, lineRandom, keepLog, sessionLength)
      if (!report.devices.includes(session.device.kind.name)) report.devices.push(session.device.kind.name)
    }
    const inSession = sessionLength - sessionLeft
    sessionLeft -= 1
    const current = session!
    const { engine, device, line, clock } = current
    const { lateness, quiet } = lateAt(current.late, inSession)
    const operation = quiet !== undefined ? quietSaveOperation(current, quiet.lateMs, quiet.reportEveryMs) : drawOperation(current, first)
    // A device about to go quiet is seen answering with its lateness alone: no planned fault plays meanwhile.
    const undisturbed = current.late?.lateness.kind === 'slowThenQuiet' && (lateness !== undefined || quiet !== undefined)
    const { plan, refuse, loneReportMs }: FaultPlan = undisturbed ? { plan: new Map(), refuse: false } : planFaults(random, operation)
    const refused = refuse ? random.pick(operation.fields!) : undefined
    device.refusal = refused && { instr: refused.instr, index: refused.index, code: random.pick([9, 12, 14, 16]) }
    if (operation.kind === 'heartbeat' || random.chance(0.3)) device.takeReadings()

    const logFrom = current.log?.lines.length ?? 0
    const problems: Problem[] = []
    const judged = (found: Problem[]) => problems.push(...found)
    const before = modelFields(engine.protocol_param, device)
    const clearsBefore = device.clears
    const refusedBefore = device.refused
    const modelType = Number(engine.protocol_param.info.dev_type)
    line.beginOperation(plan, lateness)
    if (loneReportMs !== undefined) line.loneReportIn(loneReportMs)

    const startedAt = clock.now()
    const outcome = await clock.runUntil(operation.start(), OPERATION_LIMIT_MS)
    const endedAt = clock.now()
    const ms = endedAt - startedAt
    const { lastAnswer } = line
    // The engine gives up its pause between entries before the operation ends.
    const gaveUpAt = endedAt - engine.timing.entryGapMs
    const keptAnswering = lastAnswer !== undefined && lastAnswer.at >= startedAt && lastAnswer.at <= gaveUpAt && gaveUpAt - lastAnswer.at < lastAnswer.tryLimitMs
    engine.stop_heartbeat()
    const after = modelFields(engine.protocol_param, device)
    let failedButDone: FailedButDone | undefined
    if ('stuck' in outcome) {
      judged([{ kind: 'hang', text: `the operation hangs: ${outcome.stuck}` }])
      // The session goes on as the page would after giving up on it.
      engine.terminate()
    } else if ('error' in outcome) judged([{ kind: 'threw', text: `the operation threw: ${String(outcome.error)}` }])
    else {
      if (outcome.value !== false && outcome.value !== null) report.successes += 1
      const judgedOutcome = { before, after, emitted: [...line.emitted], clearsBefore, modelType, confirmed: new Map(line.confirmed) }
      judged(operation.judge(outcome.value, judgedOutcome))
      failedButDone = operation.failedButDone?.(outcome.value, judgedOutcome)
    }
    judged(checkFieldsOwnOrUnchanged(device, before, after, current.blanks))

    await operation.after?.()
    engine.stop_heartbeat()
    device.refusal = undefined
    if (device.refused > refusedBefore) line.note('refused', `the device refused ${refused!.label} ${device.refused - refusedBefore} time(s)`)
    // Answers still on their way land after the operation: they too may only set a field's own values.
    await clock.advance(drawGap(random))
    const idle = modelFields(engine.protocol_param, device)
    judged(checkFieldsOwnOrUnchanged(device, after, idle, current.blanks).map((problem) => ({ ...problem, text: `after it ended: ${problem.text}` })))

    const faults = line.played.map(({ text }) => text)
    const result = 'value' in outcome ? JSON.stringify(outcome.value)?.slice(0, 60) : 'stuck' in outcome ? 'hangs' : 'throws'
    trace?.(`${number} at ${clock.now()} ms (${device.kind.name}): ${operation.action} -> ${result}; faults: ${faults.join('; ') || 'none'}`)
    for (const { kind } of line.played) report.faultsPlayed[kind] += 1
    report.operations += 1
    report.byKind[operation.kind] = (report.byKind[operation.kind] ?? 0) + 1
    const found = (kind: string, problem: string): Violation => ({
      seed, operation: number, device: device.kind.name, action: operation.action, kind, problem, faults, earlierFaults, log: logOf(current, logFrom),
    })
    for (const { kind, text } of problems) report.violations.push(found(kind, text))
    if (failedButDone?.heard === true) report.falseFailures.push(found('false failure', failedButDone.text))
    if (operation.quiet !== undefined) report.quietSaves.push({ seed, operation: number, ...operation.quiet })
    report.costs.push({
      kind: operation.kind,
      faults: [...new Set(line.played.map(({ kind }) => kind))],
      ms,
      failedButDone: failedButDone !== undefined,
      falseFailure: failedButDone?.heard === true,
      keptAnswering,
    })
    earlierFaults = faults
  }
  closeSession()
  return report
}

/** A violation as lines of text. */
export function formatViolation(violation: Violation): string {
  const lines = [
    `seed ${violation.seed}, operation ${violation.operation} (${violation.device}): ${violation.action}`,
    `  ${violation.kind}: ${violation.problem}`,
    `  faults: ${violation.faults.join('; ') || 'none'}`,
    `  faults of the operation before: ${violation.earlierFaults.join('; ') || 'none'}`,
  ]
  if (violation.log !== undefined) lines.push(...violation.log.map((line) => `    ${line}`))
  return lines.join('\n')
}
