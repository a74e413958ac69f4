// The link between the engine and a fault-run device, on the run's clock. Each operation comes
// with a plan: which of its sends meets which fault. The line then loses the request, the answer
// or one frame of an answer of several, damages one frame of the answer, puts a cut-off frame
// start before one, hands the answer over late (past the request's time limit, within the
// late-reply window) or very late (more than 5 s past it), in pieces over time (some of them
// long apart) or frame by frame with pauses, lets the device send a report of its own first (or
// right after), or lets it answer busy. Besides, for a whole operation: the device sends a lone
// report frame at any moment, answers every request 1-5 s past its limit (a slow device), each
// one 0-3 s past it at random, or sleeps through the first requests; or, slow by 2-8 s, it goes
// quiet and hears nothing for a whole save, sending nothing or now and then a report of its own.
// Answers leave in the order the requests were heard: a late answer holds back the ones after
// it; and each request is answered once.
//
// Some combinations no protocol without a channel or sequence number can tell apart from a
// right answer, so the line never plays them: an answer that lost or damaged one of its several
// frames stands apart from every other frame by more than the longest pause the engine allows
// within an answer; so does a lone report (frames close together may be one answer or report,
// and a lone frame among them could stand for any channel); and no pause between two frames of
// one answer reaches the bound the engine allows it: the link's short bound, or the longer one
// while the try that asked for the answer still waits (answerPieces.ts).
import { CHANNEL_SCAN_COMMAND, Command, REPLY_CODE_OK } from '../commands'
import { REPORTS_OF_ITS_OWN } from '../replies/expectedAnswers'
import { MockTransport } from '../mockTransport'
import { answerPauseBoundMs, burstBoundMs, cutAnswer, lastingMs, shrunkTo, type Delivery, type Pacing } from './answerPieces'
import type { SeededRandom } from './seededRandom'
import { parseFrame, type StateDevice } from './stateDevice'
import type { SteppingClock } from './steppingClock'

/** The faults a send can meet. */
export const SEND_FAULTS = [
  'late', 'veryLate', 'requestLost', 'answerLost', 'frameLost', 'damaged', 'cutStart', 'split', 'slowPieces', 'pacedFrames', 'unasked', 'busy',
] as const
export type SendFault = (typeof SEND_FAULTS)[number]
/**
 * The faults of a whole operation: a lone report frame of the device's own, the device refusing
 * one field for a whole save, a slow device, one late by a different time each answer, a sleeping
 * one, a `Batch` of per-channel reads answered channel by channel, and a slow device that then
 * goes quiet for a save.
 */
const OPERATION_FAULTS = ['loneReport', 'refused', 'slowDevice', 'lateAtRandom', 'asleep', 'channelOrder', 'slowThenQuiet'] as const
export const FAULT_KINDS = [...SEND_FAULTS, ...OPERATION_FAULTS] as const
export type FaultKind = (typeof FAULT_KINDS)[number]

/**
 * Faults that need an answer of several frames: planned for a send answered by one frame, they
 * wait for the next answer of several, in a later operation if need be.
 */
const SEVERAL_FRAME_FAULTS: ReadonlySet<SendFault> = new Set(['frameLost', 'pacedFrames'])
const PACINGS: ReadonlySet<SendFault> = new Set(['split', 'slowPieces', 'pacedFrames'])
const PACING_TEXTS: Readonly<Record<Pacing, string>> = { split: 'with short gaps', slowPieces: 'with long gaps', pacedFrames: 'frame by frame' }

export interface PlayedFault {
  kind: FaultKind
  text: string
}

/** The faults in which the device answers every request past its try's limit. */
export type LateKind = 'slowDevice' | 'lateAtRandom' | 'slowThenQuiet'

/** How much later than each try's limit the device answers, drawn per answer, and which fault that is. */
export interface Lateness {
  kind: LateKind
  fromMs: number
  toMs: number
}

const LATENESS_TEXTS: Readonly<Record<LateKind, (lateness: Lateness) => string>> = {
  slowDevice: ({ fromMs, toMs }) => `the device answers every request ${fromMs}-${toMs} ms past its try's limit`,
  lateAtRandom: ({ fromMs, toMs }) => `the device answers each request ${fromMs}-${toMs} ms past its try's limit, drawn anew for each`,
  slowThenQuiet: ({ fromMs }) => `the device answers every request ${fromMs} ms past its try's limit, and will then go quiet`,
}

/** The longest time limit of each kind of request: a late answer comes after it. */
const SENSOR_READ_LIMIT_MS = 4000
const COUNTER_AND_SCAN_LIMIT_MS = 2500
const OTHER_LIMIT_MS = 1800

const QUICK_ANSWER_MS = [2, 25] as const
const LATE_MS = [100, 2000] as const
/** Past the request's limit and the 5 s in which a late answer is still taken for its own. */
const VERY_LATE_MS = [5500, 9000] as const
/** How often an answer that lost a frame also comes late. */
const LOST_FRAME_LATE_CHANCE = 0.5
/** The gap between a report of the device's own and the answer it stands next to. */
const REPORT_GAP_MS = [1, 30] as const

/** Whether the frame is of a kind that answers a request only: no report the device sends unasked, nor a refusal that names no request. */
function namesItsRequest(frame: readonly number[]): boolean {
  const instruction = frame[2] as number
  if (instruction === Command.Reply) return frame[3] !== Command.WakeOrGetConfig || frame[4] === REPLY_CODE_OK
  return !REPORTS_OF_ITS_OWN.includes(instruction)
}

const hex = (code: number) => `0x${code.toString(16).padStart(2, '0')}`

/** What a request asks, for the record of a fault: "read 0x54[0]", "set 0x44", "batch of 40 bytes from 0x51". */
export function describeRequest(request: readonly number[]): string {
  const parsed = parseFrame(request)
  if (parsed === undefined) return 'no frame'
  const { instr, data } = parsed
  if (instr === Command.WakeOrGetConfig) return `read ${hex(data[0] ?? 0)}[${data[1] ?? 0}]`
  if (instr === CHANNEL_SCAN_COMMAND) return `scan action ${data[0]}`
  if (instr !== Command.Batch) return `set ${hex(instr)}`
  return `batch of ${data[0]} bytes from ${hex(data[1] ?? 0)}${data[1] === Command.WakeOrGetConfig ? ` ${hex(data[2] ?? 0)}` : ''}`
}

export class FaultLine extends MockTransport {
  readonly transportKind = 'serial' as const
  readonly currentBaudRate = 115200
  /** Sends of the current operation that meet a fault, by their number from 0. */
  private plan = new Map<number, SendFault>()
  private sends = 0
  /** A fault of several frames that waits for an answer of several frames; a later one planned meanwhile is dropped. */
  private waitingFault: SendFault | undefined
  /** Set while the device answers late. */
  private lateness: Lateness | undefined
  /** The faults played since the operation began. */
  played: PlayedFault[] = []
  /** The intact frames handed to the engine since the operation began. */
  emitted: number[][] = []
  /**
   * The device's effects (StateDevice.effects) whose answer reached the engine whole since the
   * operation began, while it still waited for an answer, with the time the first such answer
   * came: what the engine could know was done before it gave up.
   */
  readonly confirmed = new Map<string, number>()
  /** While set, the line plays no fault (the scan stop, which the run does not judge). */
  unfaulted = false
  /** The time limit of the try the engine sends (before any stretch for a slow device); set by the run once the engine is there. */
  tryLimitMs: () => number | undefined = () => undefined
  /** Whether the engine waits for an answer to a request of its own; set by the run. */
  engineWaits: () => boolean = () => true
  /** Requests the device has heard. */
  heardRequests = 0
  /**
   * The latest past its try's limit that an answer left in this session: an answer held back
   * behind the ones before it shows the engine a device later than its own lateness.
   */
  latenessShownMs = 0
  /**
   * When the device last handed over an intact frame of an answer that names its request, and the
   * limit of the engine's try then: frames of the kinds it also sends unasked are no sign of it
   * answering what was asked.
   */
  lastAnswer: { at: number; tryLimitMs: number } | undefined
  /** Requests the engine has sent, heard or not. */
  private requestsSent = 0
  /**
   * While the device hears nothing and sends nothing of its own: asleep, it misses every request,
   * or (waking) just the next one; quiet, every request until it speaks again.
   */
  private silence: 'asleep' | 'waking' | 'quiet' | undefined
  /** When the answers given so far have all left, and any stretch an answer keeps quiet after it. */
  private lineFreeAt = 0
  /** How many answers (lost ones too) and reports of its own the device has planned on the line so far. */
  private plansOnLine = 0
  /** Stretches in which a lone report may not go: within the longer bound of every other frame. */
  private closed: { from: number; to: number }[] = []

  constructor(
    private readonly clock: SteppingClock,
    private readonly device: StateDevice,
    private readonly random: SeededRandom,
  ) {
    super()
  }

  beginOperation(plan: Map<number, SendFault>, lateness?: Lateness): void {
    this.plan = plan
    this.sends = 0
    this.played = []
    this.emitted = []
    this.confirmed.clear()
    this.lateness = lateness
    if (lateness !== undefined) this.note(lateness.kind, LATENESS_TEXTS[lateness.kind](lateness))
  }

  /** Records a fault the run played itself (a refusal). */
  note(kind: FaultKind, text: string): PlayedFault {
    const played = { kind, text }
    this.played.push(played)
    return played
  }

  /** How long until every answer and report given so far has left. */
  quietInMs(): number {
    return Math.max(0, this.lineFreeAt - this.clock.now())
  }

  /** The device falls asleep: it hears no request until `firstWakeOver`, and then misses one more; it sends nothing of its own. */
  fallAsleep(): void {
    this.silence = 'asleep'
    this.note('asleep', 'the device sleeps through every request of the first wake and the first request after it')
  }

  firstWakeOver(): void {
    if (this.silence === 'asleep') this.silence = 'waking'
  }

  /**
   * The device, seen answering `lateMs` past its limits, goes quiet: it hears nothing until
   * `speakAgain`, and sends nothing but, every `reportEveryMs` when given, a report of its own.
   */
  goQuiet(lateMs: number, reportEveryMs?: number): void {
    this.silence = 'quiet'
    const reports = reportEveryMs === undefined ? '' : `, but sends a report of its own every ${reportEveryMs} ms`
    this.note('slowThenQuiet', `the device, seen answering ${lateMs} ms past its limits, hears and answers nothing during the save${reports}`)
    if (reportEveryMs !== undefined) this.reportWhileQuiet(reportEveryMs)
  }

  speakAgain(): void {
    if (this.silence === 'quiet') this.silence = undefined
  }

  /** A report of the device's own now and every `everyMs`, while it stays quiet. */
  private reportWhileQuiet(everyMs: number): void {
    if (this.silence !== 'quiet') return
    const { frames } = this.ownReport(false)
    this.emitFrom(this.clock.now(), [{ afterMs: 0, bytes: frames.flat(), intact: frames, effects: [], ownReport: true }])
    this.clock.setTimeout(() => this.reportWhileQuiet(everyMs), everyMs)
  }

  override async send(bytes: Uint8Array): Promise<void> {
    const request = Array.from(bytes)
    const send = this.sends
    this.sends += 1
    this.requestsSent += 1
    if (this.silence !== undefined) {
      if (this.silence === 'waking') this.silence = undefined
      return
    }
    const planned = this.unfaulted ? undefined : this.plan.get(send)
    const what = `send ${send} (${describeRequest(request)})`
    if (planned === 'requestLost') {
      this.note(planned, `${what}: not heard`)
      return
    }
    this.heardRequests += 1
    const frames = planned === 'busy' ? this.device.busy(request) : this.device.hear(request)
    const effects = planned === 'busy' ? [] : this.device.effects
    if (planned !== 'busy' && this.device.answeredByChannel) this.note('channelOrder', `${what}: its per-channel records answered channel by channel`)
    if (frames.length === 0) return
    if (planned === 'busy') this.note(planned, `${what}: answered busy`)
    this.answer(request, frames, this.faultOfAnswer(planned, frames.length), what, effects)
  }

  /** The fault the answer meets: the planned one, unless it needs several frames and waits for them. */
  private faultOfAnswer(planned: SendFault | undefined, frames: number): SendFault | undefined {
    if (planned === 'busy') return undefined
    if (planned !== undefined && SEVERAL_FRAME_FAULTS.has(planned) && frames < 2) {
      this.waitingFault ??= planned
      return undefined
    }
    if (planned !== undefined || this.waitingFault === undefined || frames < 2) return planned
    const waiting = this.waitingFault
    this.waitingFault = undefined
    return waiting
  }

  /** A frame of the device's own, sent `afterMs` from now or once the line is free; when it leaves. */
  sendUnasked(frame: number[], afterMs: number): number {
    this.plansOnLine += 1
    const at = Math.max(this.clock.now() + afterMs, this.lineFreeAt)
    this.lineFreeAt = at
    this.emitOwnReport(at, [frame])
    return at
  }

  /** A single report frame of the device's own, `afterMs` from now or as soon after as a lone frame may go. */
  loneReportIn(afterMs: number): void {
    this.clock.setTimeout(() => this.loneReport(), afterMs)
  }

  private loneReport(): void {
    if (this.silence !== undefined) return
    const now = this.clock.now()
    this.closed = this.closed.filter(({ to }) => to >= now)
    const stretch = this.closed.find(({ from, to }) => from <= now && now <= to)
    if (stretch !== undefined) {
      this.clock.setTimeout(() => this.loneReport(), stretch.to + 1 - now)
      return
    }
    this.plansOnLine += 1
    const { frames, text } = this.ownReport(true)
    // An answer asked for meanwhile follows it only after the bound.
    this.lineFreeAt = Math.max(this.lineFreeAt, now + answerPauseBoundMs(frames, this) + 1)
    this.emitOwnReport(now, frames)
    this.note('loneReport', `${text} at ${now} ms, on its own`)
  }

  /** A report of the device's own at `at`, with no lone report near it. */
  private emitOwnReport(at: number, frames: number[][]): void {
    const apart = answerPauseBoundMs(frames, this) + 1
    this.closed.push({ from: at - apart, to: at + apart })
    this.emitFrom(at, [{ afterMs: 0, bytes: frames.flat(), intact: frames, effects: [], ownReport: true }])
  }

  private answer(request: number[], frames: number[][], fault: SendFault | undefined, what: string, effects: readonly string[]): void {
    const now = this.clock.now()
    this.plansOnLine += 1
    const plansSoFar = this.plansOnLine
    const longBound = answerPauseBoundMs(frames, this)
    const lost = fault === 'frameLost' ? this.random.int(0, frames.length - 1) : undefined
    const damaged = fault === 'damaged' ? this.random.int(0, frames.length - 1) : undefined
    // Frames that follow one another within the bound may pass for one answer, whose missing or
    // damaged frame no engine could then point at: such an answer stands apart.
    const apart = lost !== undefined || (damaged !== undefined && frames.length > 1) ? longBound + 1 : 0
    const lateToo = lost !== undefined && this.random.chance(LOST_FRAME_LATE_CHANCE)
    const delay = this.delayOf(request, lateToo ? 'late' : fault)
    let at = Math.max(now + delay.ms, this.lineFreeAt + apart)
    this.latenessShownMs = Math.max(this.latenessShownMs, at - now - delay.limitMs)
    if (fault === 'late' || fault === 'veryLate') this.note(fault, `${what}: answered ${at - now} ms later, ${fault === 'veryLate' ? 'over 5 s ' : ''}past its ${delay.limitMs} ms`)
    if (fault === 'answerLost') {
      this.lineFreeAt = at
      this.note(fault, `${what}: answer of ${frames.length} frame(s) lost`)
      return
    }
    // Mostly before the answer; now and then right behind it.
    const reportAfter = fault === 'unasked' && this.random.int(0, 2) === 0
    if (fault === 'unasked' && !reportAfter) at = this.unasked(at, what, 'before') + this.random.int(...REPORT_GAP_MS)
    const stream = [...frames]
    const intact: (number[] | undefined)[] = [...frames]
    if (damaged !== undefined) {
      const wrong = [...frames[damaged]!]
      wrong[wrong.length - 3] = (wrong[wrong.length - 3]! ^ 0x5a) & 0xff
      stream[damaged] = wrong
      intact[damaged] = undefined
      this.note('damaged', `${what}: frame ${damaged + 1} of ${frames.length} with a wrong check byte`)
    }
    if (lost !== undefined) {
      stream.splice(lost, 1)
      intact.splice(lost, 1)
      this.note('frameLost', `${what}: frame ${lost + 1} of ${frames.length} lost${lateToo ? `, the rest ${at - now} ms later, past its ${delay.limitMs} ms` : ''}`)
    }
    if (fault === 'cutStart') {
      const index = this.random.int(0, frames.length - 1)
      const junk = this.cutFrameStart(frames[index]![2]!, stream.slice(index).flat())
      if (junk !== undefined) {
        stream.splice(index, 0, junk)
        intact.splice(index, 0, undefined)
        this.note(fault, `${what}: a cut-off frame start before frame ${index + 1} of ${frames.length}`)
      }
    }
    const pacing = fault !== undefined && PACINGS.has(fault) ? (fault as Pacing) : undefined
    const shortBound = burstBoundMs(frames, this)
    const pieces = cutAnswer(stream, pacing, intact.length, pacing === 'pacedFrames' ? longBound : shortBound, this.random)
    // The engine can know the device did what the request asked once the whole answer is in.
    const whole = lost === undefined && damaged === undefined
    const deliveries = pieces.map((piece, n) => ({
      afterMs: piece.afterMs,
      bytes: piece.bytes,
      intact: piece.ends.flatMap((frame) => (intact[frame] === undefined ? [] : [intact[frame]!])),
      effects: whole && n === pieces.length - 1 ? effects : [],
    }))
    const first = at
    at += lastingMs(deliveries)
    const reserved = at
    const stretch = { from: first - longBound - 1, to: reserved + longBound + 1 }
    this.closed.push(stretch)
    const told = (end: number, waits = true) =>
      `${what}: answer of ${frames.length} frame(s) in ${pieces.length} pieces ${PACING_TEXTS[pacing!]} over ${end - first} ms${waits ? '' : ', its try no longer waiting'}`
    if (pacing === 'pacedFrames') {
      const played = this.note(fault!, told(reserved))
      this.paceFrames(first, deliveries, { longBound, shortBound }, (end) => {
        // The line is free at the shortened end only if nothing was planned since: what was
        // planned meanwhile waits at the reserved end, and nothing later may overtake it. The
        // free time alone cannot tell, as an answer in one piece queued right at that end leaves
        // it as it was.
        if (this.plansOnLine === plansSoFar) this.lineFreeAt = end
        stretch.to = end + longBound + 1
        played.text = told(end, false)
      })
    } else {
      this.emitFrom(first, deliveries)
      if (pacing !== undefined) this.note(fault!, told(reserved))
    }
    // A frame of its own right after the answer could pass for a frame of the next answer, should
    // that one pause between its frames: the next answer keeps apart from it.
    if (reportAfter) at = this.unasked(at + this.random.int(...REPORT_GAP_MS), what, 'after') + longBound + 1
    this.lineFreeAt = at + apart
  }

  /**
   * Paced frames keep their long pauses only while the try that asked for the answer still waits
   * when the first of them comes: no request went out since, and the engine waits. Else each
   * pause shrinks to the same share of the short bound, and `shortened` learns when the answer
   * has left instead.
   */
  private paceFrames(
    first: number,
    deliveries: readonly Delivery[],
    { longBound, shortBound }: { longBound: number; shortBound: number },
    shortened: (end: number) => void,
  ): void {
    const asked = this.requestsSent
    this.clock.setTimeout(() => {
      const [head, ...rest] = this.engineWaits() && this.requestsSent === asked ? deliveries : shrunkTo(deliveries, longBound, shortBound)
      const now = this.clock.now()
      if (head !== deliveries[0]) shortened(now + lastingMs(rest))
      this.handOver(head!)
      this.emitFrom(now, rest)
    }, first - this.clock.now())
  }

  /** How long after the request its answer leaves (before the line is free), and the limit it is late against. */
  private delayOf(request: readonly number[], fault: SendFault | undefined): { ms: number; limitMs: number } {
    const longest = this.longestLimitOf(request)
    const tryLimit = this.tryLimitMs() ?? longest
    let delay = { ms: this.random.int(...QUICK_ANSWER_MS), limitMs: tryLimit }
    if (fault === 'late') delay = { ms: longest + this.random.int(...LATE_MS), limitMs: longest }
    if (fault === 'veryLate') {
      const limitMs = Math.max(longest, tryLimit)
      delay = { ms: limitMs + this.random.int(...VERY_LATE_MS), limitMs }
    }
    const late = this.lateness
    if (late !== undefined) delay.ms = Math.max(delay.ms, tryLimit + this.random.int(late.fromMs, late.toMs))
    return delay
  }

  /**
   * The start of a frame of the instruction, cut off, to stand before `following`. Its bytes are
   * chosen so that no stretch from it to a later trailer passes the check byte: the XOR check
   * would let one in 256 such stretches through, and the run asks whether the good frames behind
   * it are lost, not how weak the check is. Undefined when no such start is found.
   */
  private cutFrameStart(instruction: number, following: readonly number[]): number[] | undefined {
    for (let attempt = 0; attempt < 20; attempt += 1) {
      const junk = [0xce, 0xde, instruction, ...Array.from({ length: this.random.int(0, 3) }, () => this.random.int(0x20, 0x7e))]
      const stream = [...junk, ...following]
      const passes = stream.some((byte, end) => byte === 0xed && stream[end - 1] === 0xec && parseFrame(stream.slice(0, end + 1)) !== undefined)
      if (!passes) return junk
    }
    return undefined
  }

  /** The device sends a report of its own at `at`, before or after the answer; returns when it has left. */
  private unasked(at: number, what: string, where: 'before' | 'after'): number {
    const { frames, text } = this.ownReport(false)
    this.emitOwnReport(at, frames)
    this.note('unasked', `${what}: ${text} ${where} the answer`)
    return at
  }

  /** A report of the device's own: an uplink notice, the DTU's heartbeat, or a sensor's live report (of one channel when `lone`). */
  private ownReport(lone: boolean): { frames: number[][]; text: string } {
    const { channels } = this.device.kind
    const choice = this.random.int(0, 2)
    if (choice === 0) return { frames: [this.device.txNotice()], text: 'an uplink notice' }
    if (channels === 0) return { frames: [this.device.heartReport()], text: 'a heartbeat report' }
    if (channels === 1 || (choice === 1 && !lone)) return { frames: this.device.sensorReport(), text: `a live report of all ${channels} channel(s)` }
    const channel = this.random.int(0, channels - 1)
    return { frames: [this.device.sensorFrame(channel)], text: `one live-report frame, of channel ${channel}` }
  }

  private longestLimitOf(request: readonly number[]): number {
    const parsed = parseFrame(request)
    if (parsed?.instr === CHANNEL_SCAN_COMMAND) return COUNTER_AND_SCAN_LIMIT_MS
    if (parsed?.instr !== Command.WakeOrGetConfig) return OTHER_LIMIT_MS
    if (parsed.data[0] === CHANNEL_SCAN_COMMAND) return COUNTER_AND_SCAN_LIMIT_MS
    if (parsed.data[0] === Command.SensorData) return SENSOR_READ_LIMIT_MS
    return OTHER_LIMIT_MS
  }

  /** Hands the deliveries over one after another from `at`, each after its pause; returns when the last has left. */
  private emitFrom(at: number, deliveries: readonly Delivery[]): number {
    for (const delivery of deliveries) {
      at += delivery.afterMs
      this.clock.setTimeout(() => this.handOver(delivery), at - this.clock.now())
    }
    return at
  }

  private handOver({ bytes, intact, effects, ownReport }: Delivery): void {
    if (ownReport !== true && intact.some(namesItsRequest)) this.lastAnswer = { at: this.clock.now(), tryLimitMs: this.tryLimitMs() ?? OTHER_LIMIT_MS }
    this.emitted.push(...intact)
    if (this.engineWaits()) for (const effect of effects) if (!this.confirmed.has(effect)) this.confirmed.set(effect, this.clock.now())
    this.emitRx(bytes)
  }
}
