// The one queue through which the engine talks to a device: one entry per frame; a run sends
// one entry at a time, waits for the reply that belongs to it, tries again when none comes, and
// says whether the whole run went well.
//
// Which answer belongs to which request is the rule of replies/ (its README states it whole).
// Every transmission is recorded with the answers it expects, so an answer owed to an earlier
// request is never taken for a later one's. An entry that says which answers each of its
// commands expects is answered only by answers taken for its own transmissions. Where an answer
// still owed could be taken for the frame about to go out, the queue first asks the device
// (replies/deviceProbe.ts) instead of guessing; a probe the device does not answer spends a try.
//
// A request fails only once the device has gone quiet. The device answers in order, so while a
// try or a probe waits, an answer to something sent before it shows that its own answer is on the
// way, and it waits its limit and the device's lateness again from that answer. Each such answer
// settles one that was owed, so the wait is bounded by what is owed. A limit that runs out while
// an answer is still arriving (a frame in pieces, or the frames of a per-channel answer) waits
// for it as long as its bytes keep coming within that time, up to `slowAnswerMaxExtraMs` in all,
// since a stream of bytes alone proves nothing. Only answers count: frames the device sends on
// its own, noise and damaged frames keep nothing waiting and are no sign that the device hears,
// so a device that stopped hearing but goes on reporting is told failed as fast as a silent one.
// How long each try waits follows the device's pace (replies/answerPace.ts).
//
// Resetting the pipeline ends the entry in flight as unanswered, and it makes no further try:
// its frame was cancelled, and a frame arriving afterwards must not pass for its answer. The
// run then goes on with whatever was pushed after the reset, but it no longer answers true:
// the entries the reset dropped were never sent, and a read or save that lost them did not
// happen in full.
import { errorText } from '../shell/utils/errorText'
import { sleepOn, type ProtocolClock, type TimerHandle } from './clock'
import { formatExpectedCommands } from './commandLabels'
import type { ProtocolLogger } from './protocolLogger'
import type { ProtocolTiming } from './protocolTiming'
import type { OutgoingFrame } from './batching'
import { AnswerPace, pacedByReports, type PacedRequest, type TryLimit } from './replies/answerPace'
import { chooseProbe, PROBE_DESCRIPTION } from './replies/deviceProbe'
import { isWakeOnly, looseExpectationsOf, type Expectation, type FrameAnswers } from './replies/expectedAnswers'
import type { ReplyMatcher } from './replies/replyMatchers'
import { SentTries, type Attribution, type SentTry } from './replies/sentTries'
import { formatHexForLog } from './textBytes'

/** One frame to send, with what answers it. */
export interface PendingCommand {
  buff: number[]
  /** The instructions whose replies answer this entry. */
  sent_command: number[]
  description: string[]
  /** Time limit of one try. */
  timeout_ms: number
  /** Tries after the first. */
  max_retries: number
  current_retry: number
  reply_matcher?: ReplyMatcher
  /** A failure of this entry does not make the run fail. */
  optional_failure?: boolean
  /**
   * An answer within this shows the device in time, where the entry waits longer than its own
   * limit: a probe waits as long as the try it stands for.
   */
  inTimeWithinMs?: number
  is_heartbeat?: boolean
  /** What each command of the frame expects back; the entry is answered once every command got its answer. */
  answers?: FrameAnswers
  /** The transmission of the current try. */
  current_try?: SentTry
  /** An answer to one of its tries came but could not be placed: the device is there, the answer lost. */
  heard?: boolean
  /**
   * The device let a try or probe that allowed its lateness pass without an answer: the remaining
   * ones keep their own limit, until an answer shows the device late again.
   */
  lateAllowanceSpent?: boolean
}

/** What the entry's commands expect: their own answers, or any answer about the instructions it waits for. */
function expectationsOfEntry(entry: PendingCommand): readonly Expectation[] {
  return entry.answers?.expectations ?? looseExpectationsOf(entry.sent_command)
}

export type PendingCommandInput = Omit<
  Partial<PendingCommand>,
  'buff' | 'sent_command' | 'current_retry' | 'current_try' | 'heard' | 'lateAllowanceSpent' | 'inTimeWithinMs'
> & {
  buff: ArrayLike<number>
  sent_command: readonly number[]
}

export const DEFAULT_MAX_RETRIES = 5

export interface QueueProgress {
  completed: number
  total: number
  description?: string
}

export interface QueueRunOptions {
  baseCompleted?: number
  totalCommands?: number
  /** No progress reports. */
  silent?: boolean
}

/** What the queue needs of its engine. */
export interface QueueHost {
  clock: ProtocolClock
  timing: ProtocolTiming
  log: ProtocolLogger
  send(bytes: number[]): Promise<void>
  publishBusy(busy: boolean): void
  emitProgress(progress: QueueProgress): void
  /** Told once per entry, after its tries, whether it was answered; may terminate the engine. */
  entryEnded(entry: PendingCommand, answered: boolean): void
  /** The time limit of a probe's frame on this link. */
  probeTimeoutMs(frame: OutgoingFrame): number
  /** Whether an answer has begun to arrive and its rest is still awaited: a frame in pieces, or a per-channel answer short of channels. */
  answerInProgress(): boolean
}

/** A wait for an answer: its outcome, and its limit, which runs again while the device is still answering. */
interface Wait {
  settle: (answered: boolean) => void
  ms: number
  /** The request it waits for, with its own limit, before what the device's pace adds. */
  request: PacedRequest
  startedAt: number
  timer: TimerHandle
  /** What happens when its limit runs out. */
  expire: () => void
  /** The latest end a frame arriving in pieces may give it. */
  latestForPieces: number
  /** For a probe, its transmission; a try's is the entry's current try. */
  probe?: SentTry
}

export function describeEntry(entry: PendingCommand): string {
  return entry.description.join(',')
}

export class CommandQueue {
  pending_queue: PendingCommand[] = []
  current_pending: PendingCommand | null = null
  is_processing = false
  private wait: Wait | null = null
  /** The wait for a probe's answer, apart from the entry's: answers to the entry do not end it. */
  private probeWait: Wait | null = null
  /** Advanced by `stopRun`: a run of an older number stops at its next step. */
  private runNumber = 0
  /** Entries of the live run that a reset dropped before they were sent; optional ones are not kept. */
  private droppedByReset: PendingCommand[] = []
  /** When the device last sent bytes: an answer may still be arriving. */
  private lastBytesAt = Number.NEGATIVE_INFINITY
  /** When the device last answered a request; its frames of its own do not count. */
  private lastAnswerAt = Number.NEGATIVE_INFINITY
  /** Whether the device answered any try of the entry in flight, if only to refuse it. */
  private entryAnswered = false
  /** The transmissions the device may still answer; a reset of the pipeline does not recall what went out. */
  readonly sentTries: SentTries
  private readonly pace: AnswerPace
  /** Each entry as the device's pace sees it, worked out once: every answer that comes asks for it. */
  private readonly pacedRequests = new WeakMap<PendingCommand, PacedRequest>()

  constructor(private readonly host: QueueHost) {
    this.sentTries = new SentTries(
      () => host.clock.now(),
      (probe) => this.endProbeWait(probe, true),
    )
    this.pace = new AnswerPace(() => host.timing.slowAnswerMaxExtraMs)
  }

  push_command(input: PendingCommandInput): PendingCommand {
    const entry: PendingCommand = {
      ...input,
      buff: Array.from(input.buff),
      sent_command: [...input.sent_command],
      description: [...(input.description ?? [])],
      timeout_ms: input.timeout_ms ?? this.host.timing.defaultTimeoutMs,
      max_retries: input.max_retries ?? DEFAULT_MAX_RETRIES,
      current_retry: 0,
    }
    this.pending_queue.push(entry)
    return entry
  }

  hasWork(): boolean {
    return this.current_pending !== null || this.pending_queue.length > 0
  }

  /** The outcome of one try: true when answered, false at the time limit or on a failure; `request` is what the try waits for. */
  wait_for_response(ms: number, request: PacedRequest = { limitMs: ms, expectations: [], optional: false }): Promise<boolean> {
    this.resume_response(false)
    return new Promise<boolean>((resolve) => {
      this.wait = this.startWait(resolve, ms, request, () => this.resume_response(false))
    })
  }

  /** Whether a try waits for its answer now. */
  get awaitingAnswer(): boolean {
    return this.wait !== null
  }

  /** Ends the outstanding wait with this outcome; nothing when none is outstanding. */
  resume_response(answered: boolean): void {
    const wait = this.wait
    if (wait === null) return
    this.wait = null
    this.host.clock.clearTimeout(wait.timer)
    wait.settle(answered)
  }

  /**
   * An answer was taken for a transmission: its round trip is measured where it could be, and a
   * try or probe sent after that transmission waits its limit again from now. A frame the device
   * may have sent on its own does this only for the requests that wait for frames like it.
   */
  answerHeard({ sentTry, position, roundTripMs, reportKind }: Attribution): void {
    const entry = this.current_pending
    const pacedByIt = (request: PacedRequest) => reportKind === undefined || pacedByReports(request, reportKind)
    const { timeout_ms: limitMs, inTimeWithinMs = limitMs } = sentTry.entry
    const late = roundTripMs !== undefined && this.pace.measured({ roundTripMs, limitMs, inTimeWithinMs, reportKind })
    this.pace.kindAnswered(sentTry.expectations[position] as Expectation)
    if (reportKind === undefined) {
      this.lastAnswerAt = this.host.clock.now()
      this.pace.deviceHeard()
    }
    if (entry !== null && sentTry.answersEntry(entry)) this.entryAnswered = true
    // The lateness the device shows counts from this answer on, for every try and probe still to come.
    if (late && entry !== null && pacedByIt(this.pacedRequestOf(entry))) entry.lateAllowanceSpent = false
    const current = entry?.current_try
    const wait = this.wait
    if (wait !== null && current !== undefined && sentTry.order < current.order && pacedByIt(wait.request)) this.arm(wait, this.stillAnsweringMs(wait))
    const probeWait = this.probeWait
    if (probeWait !== null && sentTry.order < probeWait.probe!.order && pacedByIt(probeWait.request)) this.arm(probeWait, this.stillAnsweringMs(probeWait))
  }

  /** Bytes came from the device: an answer may be arriving, though they are no answer yet. */
  bytesArrived(): void {
    this.lastBytesAt = this.host.clock.now()
  }

  /** The answer to the entry's current try came but could not be placed: the try is over, the device is there. */
  answerLost(sentTry: SentTry): void {
    const entry = this.current_pending
    if (entry === null || entry.current_try !== sentTry) return
    entry.heard = true
    this.entryAnswered = true
    this.resume_response(false)
  }

  private startWait(settle: (answered: boolean) => void, ms: number, request: PacedRequest, expire: () => void, probe?: SentTry): Wait {
    const latestForPieces = this.host.clock.now() + ms + this.host.timing.slowAnswerMaxExtraMs
    const startedAt = this.host.clock.now()
    const wait: Wait = { settle, ms, request, startedAt, expire, latestForPieces, probe, timer: this.host.clock.setTimeout(() => this.timeUp(wait), ms) }
    return wait
  }

  /** How long a wait runs on from an answer to what went before it, or from the latest bytes of an answer still arriving. */
  private stillAnsweringMs(wait: Wait): number {
    return Math.max(wait.ms, this.pace.stillAnsweringMs(wait.request))
  }

  /** Lets the wait's limit run out `ms` from now. */
  private arm(wait: Wait, ms: number): void {
    this.host.clock.clearTimeout(wait.timer)
    wait.timer = this.host.clock.setTimeout(() => this.timeUp(wait), ms)
  }

  /** The limit ran out: the wait ends, unless an answer is still arriving and its bytes keep coming. */
  private timeUp(wait: Wait): void {
    const until = Math.min(this.lastBytesAt + this.stillAnsweringMs(wait), wait.latestForPieces)
    const now = this.host.clock.now()
    if (this.host.answerInProgress() && until > now) {
      this.arm(wait, until - now)
      return
    }
    const allowanceMs = this.pace.allowanceMs(wait.request)
    if (this.lastAnswerAt < wait.startedAt && allowanceMs > 0 && this.current_pending !== null) {
      this.current_pending.lateAllowanceSpent = true
      const sent = wait.probe ?? this.current_pending.current_try
      if (sent !== undefined && wait.ms >= wait.request.limitMs + allowanceMs) sent.passedItsAllowance = true
    }
    wait.expire()
  }

  /** Empties the queue and ends the entry in flight as unanswered, without further tries. */
  clear(): void {
    if (this.is_processing) this.droppedByReset.push(...this.pending_queue.filter((entry) => !entry.optional_failure))
    this.pending_queue = []
    this.current_pending = null
    this.resume_response(false)
    this.endProbeWait(this.probeWait?.probe, false)
  }

  /** Makes the engine idle at once: a run in progress makes no further try and takes no further entry. The session's transmissions are forgotten. */
  stopRun(): void {
    this.runNumber += 1
    this.is_processing = false
    this.clear()
    this.sentTries.clear()
    this.pace.reset()
  }

  async wait_for_idle(ms = 800): Promise<boolean> {
    const { clock, timing } = this.host
    const deadline = clock.now() + ms
    while (this.is_processing) {
      if (clock.now() >= deadline) {
        this.host.log.warn(`等待协议队列空闲超时: ${ms}ms`)
        return false
      }
      await sleepOn(clock, timing.idlePollMs)
    }
    return true
  }

  async process_queue(options: QueueRunOptions = {}): Promise<boolean> {
    const { log } = this.host
    if (this.is_processing) {
      log.warn('process_queue skipped: protocol queue is already processing')
      return false
    }
    if (!this.hasWork()) {
      log.warn('process_queue skipped: no pending command in queue')
      return false
    }
    this.runNumber += 1
    const run = this.runNumber
    const alive = () => this.runNumber === run
    this.is_processing = true
    this.droppedByReset = []
    try {
      const result = await this.run(options, alive)
      return alive() && this.sentAllItWasAsked() && result
    } finally {
      if (alive()) this.is_processing = false
    }
  }

  /** False, with each entry logged, when a reset dropped entries of this run before they were sent. */
  private sentAllItWasAsked(): boolean {
    const dropped = this.droppedByReset
    this.droppedByReset = []
    for (const entry of dropped) this.host.log.error(`命令因协议队列重置未发送: ${describeEntry(entry)}`)
    return dropped.length === 0
  }

  private async run(options: QueueRunOptions, alive: () => boolean): Promise<boolean> {
    const { clock, timing, log } = this.host
    await sleepOn(clock, timing.queueStartPauseMs)
    if (!alive()) return false
    const base = Math.max(0, options.baseCompleted ?? 0)
    const count = this.pending_queue.length + (this.current_pending ? 1 : 0)
    const total = Math.max(1, options.totalCommands ?? base + count)
    let done = 0
    const failed: PendingCommand[] = []
    if (!options.silent) this.host.emitProgress({ completed: base, total })

    while (this.hasWork()) {
      if (this.current_pending === null) this.current_pending = this.pending_queue.shift() as PendingCommand
      const entry = this.current_pending
      const descriptions = describeEntry(entry)
      this.host.publishBusy(true)
      let answered = false
      let backedOff = false
      const entryStartedAt = clock.now()
      this.entryAnswered = false
      for (let attempt = 0; attempt <= entry.max_retries && this.current_pending === entry; attempt += 1) {
        entry.current_retry = attempt
        if (attempt > 0) log.warn(`正在重试 (${attempt}/${entry.max_retries})...`)
        const asked = await this.askWhileInDoubt(entry, attempt)
        if (!alive()) return false
        // Late answers to an earlier try may have come in meanwhile.
        if (entry.answers?.complete === true) {
          answered = true
          break
        }
        if (!asked || this.current_pending !== entry) continue
        const limit = this.tryLimit(entry, attempt)
        const limitMs = limit.ms
        backedOff = limit.backedOff
        log.tx(
          `发送数据: [${descriptions}] 期望回复: [${formatExpectedCommands(entry.sent_command)}] 超时:${limitMs}ms 重试:${attempt}/${entry.max_retries}`,
          formatHexForLog(entry.buff),
          descriptions,
        )
        // The wait starts before the send, so a reply that comes while sending already counts.
        const request = this.pacedRequestOf(entry)
        const outcome = this.wait_for_response(limitMs, request)
        const sent = this.sentTries.add(entry, request.expectations)
        entry.current_try = sent
        try {
          await this.host.send(entry.buff)
        } catch (error) {
          this.sentTries.remove(sent)
          log.error(`发送失败: ${errorText(error)}`)
          // After a terminate the outstanding wait belongs to another run's entry.
          if (alive()) this.resume_response(false)
        }
        answered = await outcome
        if (!alive()) return false
        if (answered) break
      }

      // A request of one try waits too little to tell a device gone quiet from a slow one.
      if (!answered && entry.max_retries > 0 && this.lastAnswerAt < entryStartedAt) this.pace.wentQuiet()
      if (!answered && backedOff && !this.entryAnswered) this.pace.wentUnanswered(this.pacedRequestOf(entry))
      done += 1
      if (!options.silent) this.host.emitProgress({ completed: base + done, total, description: descriptions })
      if (this.current_pending === entry) this.current_pending = null
      this.resume_response(false)
      this.host.publishBusy(false)
      this.host.entryEnded(entry, answered)
      if (!alive()) return false
      if (!answered) {
        const text = `命令超时或失败: ${descriptions}`
        if (entry.optional_failure) {
          log.warn(`${text}，已按兼容项跳过`)
        } else {
          log.error(text)
          failed.push(entry)
        }
      }
      await sleepOn(clock, timing.entryGapMs)
      if (!alive()) return false
    }
    return this.answeredInTheEnd(failed)
  }

  /** The entry as the device's pace sees it. */
  private pacedRequestOf(entry: PendingCommand): PacedRequest {
    let request = this.pacedRequests.get(entry)
    if (request === undefined) {
      request = { limitMs: entry.timeout_ms, expectations: expectationsOfEntry(entry), optional: entry.optional_failure === true }
      this.pacedRequests.set(entry, request)
    }
    return request
  }

  /**
   * A try's limit at the device's pace. A wake's tries but the last keep their own: any wake's
   * acknowledgement answers it, so a late one still counts after its try, and a try that a
   * sleeping device missed then costs no more than the wake's own limit.
   */
  private tryLimit(entry: PendingCommand, attempt: number): TryLimit {
    const request = this.pacedRequestOf(entry)
    if (!isWakeOnly(request.expectations)) return this.pace.tryLimit(request, attempt, entry.lateAllowanceSpent === true)
    return { ms: attempt < entry.max_retries ? entry.timeout_ms : this.pace.stillAnsweringMs(request), backedOff: false }
  }

  /**
   * Whether every entry that ended unanswered got its answers after all, late, while the run went
   * on: the device then took what it was sent, and the run must not be called failed for it.
   */
  private answeredInTheEnd(failed: readonly PendingCommand[]): boolean {
    const late = failed.filter((entry) => entry.answers?.complete === true)
    for (const entry of late) this.host.log.info(`[迟到回复] 设备已回复全部命令，不再计为失败: ${describeEntry(entry)}`)
    return late.length === failed.length
  }

  /**
   * Asks the device first when an answer it may still owe could be taken for the entry's; true
   * when the entry may go out, false when the device did not answer and the try is spent.
   */
  private async askWhileInDoubt(entry: PendingCommand, attempt: number): Promise<boolean> {
    const { expectations } = this.pacedRequestOf(entry)
    if (!this.sentTries.inDoubt(entry, expectations)) return true
    const { log } = this.host
    const probe = chooseProbe(this.sentTries.owedExpectations())
    const ownLimitMs = this.host.probeTimeoutMs(probe)
    const probeEntry: PendingCommand = {
      buff: probe.buff,
      sent_command: [probe.expectations[0]!.instruction],
      description: [PROBE_DESCRIPTION],
      // A probe may take as long as the try it stands for: a slow device still answers it, a silent one costs no more.
      timeout_ms: Math.max(ownLimitMs, entry.timeout_ms),
      inTimeWithinMs: ownLimitMs,
      max_retries: 0,
      current_retry: 0,
    }
    // It stands for the entry's try, so it waits as that try would.
    const request = { ...this.pacedRequestOf(entry), limitMs: probeEntry.timeout_ms }
    const limitMs = this.pace.tryLimit(request, attempt, entry.lateAllowanceSpent === true).ms
    log.tx(
      `发送数据: [${PROBE_DESCRIPTION}] 先前的请求可能仍有回复未到，发送前先询问设备: ${describeEntry(entry)} 超时:${limitMs}ms`,
      formatHexForLog(probe.buff),
      PROBE_DESCRIPTION,
    )
    const sent = this.sentTries.add(probeEntry, probe.expectations, true)
    const outcome = new Promise<boolean>((settle) => {
      this.probeWait = this.startWait(settle, limitMs, request, () => this.endProbeWait(sent, false), sent)
    })
    try {
      await this.host.send(probe.buff)
    } catch (error) {
      this.sentTries.remove(sent)
      log.error(`发送失败: ${errorText(error)}`)
      this.endProbeWait(sent, false)
    }
    if (!(await outcome)) {
      log.warn(`[${PROBE_DESCRIPTION}] 设备未回复，本次尝试作废: ${describeEntry(entry)}`)
      return false
    }
    // A refusal that does not say what was read settles nothing: the device must be asked again.
    if (this.sentTries.inDoubt(entry, expectations)) {
      log.warn(`[${PROBE_DESCRIPTION}] 设备的回复未能确认先前的请求，本次尝试作废: ${describeEntry(entry)}`)
      return false
    }
    return true
  }

  private endProbeWait(probe: SentTry | undefined, answered: boolean): void {
    const wait = this.probeWait
    if (wait === null || wait.probe !== probe) return
    this.probeWait = null
    this.host.clock.clearTimeout(wait.timer)
    wait.settle(answered)
  }
}
