// Where each received answer goes: the transmission it is taken for, the entry in flight it may
// answer, the per-channel burst it may belong to, and the decision whether the wait of the entry
// in flight ends. The frame receiver hands every instruction here before and after applying it;
// the engine only wires this to its queue, its heartbeat and its parameter tree.
import { sensorChannelCount } from '../../params/sensorChannelKeys'
import type { ProtocolClock } from '../clock'
import type { CommandQueue } from '../commandQueue'
import { Command, REPLY_CODE_MISSING, REPLY_CODE_OK } from '../commands'
import type { ProtocolLogger } from '../protocolLogger'
import type { RecentExpectedCommands } from '../recentCommands'
import type { CommandData, ReplyError } from '../records'
import { ChannelBursts } from './channelBursts'
import { PER_CHANNEL_READS, type Answer } from './expectedAnswers'
import { decideBatchReply, decideFrame, type DecisionContext, type ReplyDecision } from './replyDecision'
import type { Attribution } from './sentTries'

/** What the routing needs of its engine. */
export interface AnswerRoutingHost {
  clock: ProtocolClock
  log: ProtocolLogger
  queue: Pick<CommandQueue, 'sentTries' | 'current_pending' | 'pending_queue' | 'resume_response' | 'answerHeard' | 'answerLost' | 'awaitingAnswer'>
  recent: RecentExpectedCommands
  recordReplyError(command: number, code: number): void
  scriptLinkTestFinished(): boolean
  /** How long after a per-channel frame of this many bytes the next of its burst may still come. */
  burstBoundMs(frameBytes: number): number
  /** The same while the try that asked for the answer still waits for its remaining frames. */
  awaitedBurstBoundMs(frameBytes: number): number
  /** Puts a whole per-channel answer into the parameter tree, frame n as channel n. */
  applyChannelBurst(frames: readonly CommandData[]): void
  /** A heartbeat counted as missed was answered after its limit. */
  heartbeatAnsweredLate(): void
}

/** What a received instruction says as an answer: a `Reply` about the instruction it names, else data. */
function answerOf(command: CommandData): Answer {
  if (command.instr !== Command.Reply) return { kind: 'data', instruction: command.instr, data: command.data }
  return { kind: 'reply', instruction: command.data[0] ?? Command.AnyOrder, code: command.data[1] ?? REPLY_CODE_MISSING }
}

const isPerChannel = (command: CommandData) => PER_CHANNEL_READS.includes(command.instr)

export class AnswerRouting {
  /** The per-channel answers being gathered, applied only whole. */
  readonly channelBursts: ChannelBursts

  constructor(private readonly host: AnswerRoutingHost) {
    this.channelBursts = new ChannelBursts({
      clock: host.clock,
      log: host.log,
      boundMs: (frameBytes, awaited) => (awaited ? host.awaitedBurstBoundMs(frameBytes) : host.burstBoundMs(frameBytes)),
      tryWaits: (owner) => this.tryWaits(owner),
      channelCount: (frame) => sensorChannelCount(frame.data[0]),
      apply: (frames, owner) => this.channelBurstApplied(frames, owner),
      answerLost: (owner) => host.queue.answerLost(owner.sentTry),
    })
  }

  /** Whether the frame is a per-channel answer of a device with several channels, placed only as a whole burst. */
  placedByBurst(command: CommandData): boolean {
    return isPerChannel(command) && sensorChannelCount(command.data[0]) > 1
  }

  /** Finds the transmission the instruction answers, if any, and adds it to `attributions`. */
  attribute(command: CommandData, attributions: Attribution[]): Attribution | undefined {
    const attribution = this.host.queue.sentTries.attribute(answerOf(command))
    if (attribution === undefined) return undefined
    attributions.push(attribution)
    this.host.queue.answerHeard(attribution)
    return attribution
  }

  /** An instruction that is applied as it comes: a per-channel one is channel 0, and a whole answer counts for its transmission. */
  takeSingle(command: CommandData, attribution: Attribution | undefined): void {
    if (isPerChannel(command)) command.responseIndex = 0
    if (attribution !== undefined && !attribution.sentTry.isOpen(attribution.position)) this.answerTaken(attribution, command.data)
  }

  /** A frame failed its check: it was a piece of some answer, and a per-channel answer being gathered can no longer be placed. */
  frameDamaged(): void {
    this.channelBursts.damaged()
    for (const sentTry of this.host.queue.sentTries.spoilOrderedAnswers()) this.host.queue.answerLost(sentTry)
  }

  /** `attributions`: the transmissions the frame's answers were given to. */
  decideFrame(instruction: number, data: readonly number[], frame: readonly number[], attributions: readonly Attribution[]): void {
    this.noteLateHeartbeatAnswers(attributions)
    this.settle(decideFrame(this.decisionContext(), instruction, data, frame, attributions))
  }

  /** `errors` are the reply codes the reply's entries carried. */
  decideBatchReply(errors: readonly ReplyError[], data: readonly number[], frame: readonly number[], attributions: readonly Attribution[]): void {
    this.noteLateHeartbeatAnswers(attributions)
    this.settle(decideBatchReply(this.decisionContext(), errors, data, frame, attributions))
  }

  /** Whether the transmission is one of the tries of the entry in flight, and a try of it waits. */
  private tryWaits({ sentTry }: Attribution): boolean {
    const { current_pending: current, awaitingAnswer } = this.host.queue
    return awaitingAnswer && current !== null && sentTry.answersEntry(current)
  }

  private decisionContext(): DecisionContext {
    const { queue, log, recent } = this.host
    return {
      entry: queue.current_pending,
      queuedCount: queue.pending_queue.length,
      log,
      recent,
      recordReplyError: (command, code) => this.host.recordReplyError(command, code),
      scriptLinkTestFinished: () => this.host.scriptLinkTestFinished(),
    }
  }

  private settle(decision: ReplyDecision): void {
    if (decision === 'answered') this.host.queue.resume_response(true)
    else if (decision === 'failed') this.host.queue.resume_response(false)
  }

  /**
   * A command of a transmission got its whole answer: it counts for the entry in flight when that
   * entry sent the transmission's frame (or both are wakes), else for the entry that sent it,
   * which may have ended unanswered while its run goes on. A refusal is decided by the reply
   * matching instead.
   */
  private answerTaken(attribution: Attribution, data: readonly number[]): void {
    const { answer, sentTry, position } = attribution
    if (answer.kind === 'reply' && answer.code !== REPLY_CODE_OK) return
    const current = this.host.queue.current_pending
    const entry = current !== null && sentTry.answersEntry(current) ? current : sentTry.entry
    entry.answers?.take(position, answer.kind === 'data' ? data : undefined)
  }

  /** A whole per-channel answer was gathered: it is applied, and may complete the entry in flight. */
  private channelBurstApplied(frames: readonly CommandData[], owner: Attribution | undefined): void {
    this.host.applyChannelBurst(frames)
    if (owner === undefined) return
    owner.sentTry.settle(owner.position)
    this.answerTaken(owner, (frames.at(-1) as CommandData).data)
    this.noteLateHeartbeatAnswers([owner])
    if (this.host.queue.current_pending?.answers?.complete === true) this.host.queue.resume_response(true)
  }

  /** A heartbeat that ended unanswered and is then answered in full shows a device that is still there. */
  private noteLateHeartbeatAnswers(attributions: readonly Attribution[]): void {
    const current = this.host.queue.current_pending
    for (const { sentTry } of attributions) {
      const answersCurrent = current !== null && sentTry.answersEntry(current)
      if (sentTry.entry.is_heartbeat && !answersCurrent && !sentTry.waiting) this.host.heartbeatAnsweredLate()
    }
  }
}
