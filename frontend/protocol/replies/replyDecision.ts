// Whether a received frame answers the entry in flight. The frame has already been applied to
// the parameter tree, and each answer in it has been given to the transmission it belongs to
// (sentTries.ts); here it only ends the wait (answered, or a failed try on an error reply) or
// is logged as late, asynchronous or unrelated while the wait runs on to its time limit.
//
// An entry that says what each of its commands expects is decided by the answers given to its
// own transmissions alone. Other entries (link tests, the scan start and query, an output
// control) are decided by the instruction of the frame, as below, once the frame has not been
// taken for an earlier transmission.
import { formatCommandLabel, formatExpectedCommands } from '../commandLabels'
import {
  CHANNEL_SCAN_COMMAND,
  ChannelScanReportType,
  Command,
  REPLY_CODE_MISSING,
  REPLY_CODE_OK,
} from '../commands'
import { describeEntry, type PendingCommand } from '../commandQueue'
import { PROBE_DESCRIPTION } from './deviceProbe'
import { LIFECYCLE_STATS_LENGTH } from '../deviceReports'
import { REPORTS_OF_ITS_OWN, type FrameAnswers } from './expectedAnswers'
import type { ProtocolLogger } from '../protocolLogger'
import type { RecentExpectedCommands } from '../recentCommands'
import type { ReplyError } from '../records'
import { matchesBatchReplyMatcher, matchesReplyMatcher, type ScriptLinkTestFinished } from './replyMatchers'
import type { Attribution } from './sentTries'
import { splitBatchPayload } from '../batchSplitter'
import { formatHexForLog } from '../textBytes'
import { WAKE_DESCRIPTION } from '../wakeRequest'

export type ReplyDecision = 'answered' | 'failed' | 'waiting'


export interface DecisionContext {
  /** The entry in flight; none between entries and after a reset. */
  entry: PendingCommand | null
  queuedCount: number
  log: ProtocolLogger
  recent: RecentExpectedCommands
  recordReplyError(command: number, code: number): void
  scriptLinkTestFinished: ScriptLinkTestFinished
}

function isWakeEntry(entry: PendingCommand): boolean {
  return entry.sent_command.includes(Command.WakeOrGetConfig) || entry.description.includes(WAKE_DESCRIPTION)
}

export function decideFrame(
  context: DecisionContext,
  instruction: number,
  data: readonly number[],
  frame: readonly number[],
  attributions: readonly Attribution[],
): ReplyDecision {
  const { entry, log } = context
  // Nothing is in flight: the frame was applied, and there is nothing for it to answer.
  if (entry === null) return 'waiting'
  const label = formatCommandLabel(instruction)
  if (entry.answers !== undefined) return decideAnswers(context, entry, entry.answers, attributions, { instruction, data, frame, whole: false })
  if (takenByAnother(entry, attributions)) return answersAnotherTransmission(context, entry, label, frame, attributions)
  const expected = entry.sent_command
  const expectedText = formatExpectedCommands(expected)
  const pendingText = entry.description.length > 0 ? describeEntry(entry) : 'N/A'

  if (instruction === CHANNEL_SCAN_COMMAND && data.length !== LIFECYCLE_STATS_LENGTH && expected.includes(CHANNEL_SCAN_COMMAND)) {
    const type = data[0]
    if (type === ChannelScanReportType.Status || type === ChannelScanReportType.Result || type === ChannelScanReportType.RoundDone) return 'answered'
    if (type === ChannelScanReportType.Error) {
      context.recordReplyError(CHANNEL_SCAN_COMMAND, data[1] ?? REPLY_CODE_MISSING)
      return 'failed'
    }
    log.info(`[异步扫描] RX=ChannelScan 与当前等待无关，继续等待 EXPECTED=[${expectedText}]`)
    return 'waiting'
  }

  if (expected.includes(instruction)) {
    if (matchesReplyMatcher(entry.reply_matcher, instruction, data, context.scriptLinkTestFinished)) return 'answered'
    log.info(`[延迟索引回复] RX=${label} 与当前索引不匹配，继续等待 EXPECTED=[${expectedText}] DATA=[${formatHexForLog(data)}]`)
    return 'waiting'
  }

  if (instruction === Command.Reply) {
    const referenced = data[0] ?? Command.AnyOrder
    const code = data[1] ?? REPLY_CODE_MISSING
    if (expected.includes(referenced) || (referenced === Command.AnyOrder && isWakeEntry(entry))) {
      context.recordReplyError(referenced, code)
      const referencedLabel = formatCommandLabel(referenced)
      log.info(`[Reply匹配] RefCmd=${referencedLabel} Err=${code} EXPECTED=[${expectedText}] PENDING=[${pendingText}]`)
      if (code === REPLY_CODE_OK) return 'answered'
      log.warn(
        `收到错误回复 RefCmd: ${referencedLabel}, Err: ${code}, 当前等待: [${expectedText}], RX: [${formatHexForLog(frame)}], 触发重试`,
      )
      return 'failed'
    }
  }
  logUnrelated(context, entry, instruction, data, frame)
  return 'waiting'
}

/** A frame about none of the entry's own transmissions: asynchronous, late or a mismatch; the wait goes on. */
function logUnrelated(context: DecisionContext, entry: PendingCommand, instruction: number, data: readonly number[], frame: readonly number[]): void {
  const label = formatCommandLabel(instruction)
  const expectedText = formatExpectedCommands(entry.sent_command)
  if (REPORTS_OF_ITS_OWN.includes(instruction)) {
    context.log.info(`[异步上报] RX=${label} 与当前等待无关，继续等待 EXPECTED=[${expectedText}]`)
    return
  }
  if (instruction === Command.Reply && context.recent.has(data[0] ?? Command.AnyOrder)) {
    context.log.info(
      `[延迟回复] RefCmd=${formatCommandLabel(data[0] ?? Command.AnyOrder)} 不属于当前等待，已忽略 CURRENT_EXPECTED=[${expectedText}] RX=[${formatHexForLog(frame)}]`,
    )
    return
  }
  logNotAnswering(context, entry, label, context.recent.has(instruction), frame, data)
}

/** Whether the frame's answers were given to transmissions other than the entry's own. */
function takenByAnother(entry: PendingCommand, attributions: readonly Attribution[]): boolean {
  return attributions.length > 0 && attributions.every(({ sentTry }) => !sentTry.answersEntry(entry))
}

/** Every answer in the frame belongs to an earlier transmission, still owed its reply, or to a probe: the wait goes on. */
function answersAnotherTransmission(
  context: DecisionContext,
  entry: PendingCommand,
  label: string,
  frame: readonly number[],
  attributions: readonly Attribution[],
): ReplyDecision {
  if (attributions.every(({ sentTry }) => sentTry.probe)) {
    context.log.info(`[${PROBE_DESCRIPTION}] 设备已回复，先前请求未到的回复不再等待 RX=[${formatHexForLog(frame)}]`)
    return 'waiting'
  }
  context.log.info(
    `[延迟回复] RX=${label} 属于先前发送的请求，不属于当前等待，已忽略 CURRENT_EXPECTED=[${formatExpectedCommands(entry.sent_command)}] RX=[${formatHexForLog(frame)}]`,
  )
  return 'waiting'
}

/** A frame that belongs to no wait: late when it answers an entry that has ended, else a mismatch; the wait goes on. */
function logNotAnswering(
  context: DecisionContext,
  entry: PendingCommand,
  label: string,
  late: boolean,
  frame: readonly number[],
  data: readonly number[],
): void {
  const expectedText = formatExpectedCommands(entry.sent_command)
  if (late) {
    context.log.info(`[延迟指令] RX=${label} 不属于当前等待，已忽略 CURRENT_EXPECTED=[${expectedText}] RX=[${formatHexForLog(frame)}]`)
    return
  }
  const pendingText = entry.description.length > 0 ? describeEntry(entry) : 'N/A'
  context.log.warn(
    `[协议不匹配] RX=${label} EXPECTED=[${expectedText}] PENDING=[${pendingText}] RETRY=${entry.current_retry}/${entry.max_retries} ` +
      `TIMEOUT=${entry.timeout_ms}ms QUEUE=${context.queuedCount} TX=[${formatHexForLog(entry.buff)}] RX=[${formatHexForLog(frame)}] ` +
      `DATA=[${formatHexForLog(data)}]`,
  )
}

/** The instructions a `Batch` reply speaks of: each record's own, or for a `Reply` record the one it names. */
function batchReplyInstructions(batchData: readonly number[]): number[] {
  return splitBatchPayload(batchData).entries.map((record) =>
    record.instr === Command.Reply ? (record.data[0] ?? Command.AnyOrder) : record.instr,
  )
}

/**
 * A `Batch` reply decides the entry in flight only when one of its records is about an
 * instruction that entry asked for. Such a reply then records its error replies, fails the try
 * when one of them has a code other than 0, and otherwise answers it unless a matcher refuses
 * every record. An entry that says what its commands expect is decided by its own answers.
 */
export function decideBatchReply(
  context: DecisionContext,
  errors: readonly ReplyError[],
  batchData: readonly number[],
  frame: readonly number[],
  attributions: readonly Attribution[],
): ReplyDecision {
  const { entry } = context
  if (entry === null) return 'waiting'
  const spoken = batchReplyInstructions(batchData)
  const label = `${formatCommandLabel(Command.Batch)} [${formatExpectedCommands(spoken)}]`
  if (entry.answers !== undefined) {
    return decideAnswers(context, entry, entry.answers, attributions, { instruction: Command.Batch, data: batchData, frame, whole: true })
  }
  if (takenByAnother(entry, attributions)) return answersAnotherTransmission(context, entry, label, frame, attributions)
  if (!spoken.some((instruction) => entry.sent_command.includes(instruction))) {
    logNotAnswering(context, entry, label, spoken.some((instruction) => context.recent.has(instruction)), frame, batchData)
    return 'waiting'
  }
  for (const { command, code } of errors) context.recordReplyError(command, code)
  if (errors.some(({ code }) => code !== REPLY_CODE_OK)) return 'failed'
  if (matchesBatchReplyMatcher(entry.reply_matcher, batchData, context.scriptLinkTestFinished)) return 'answered'
  context.log.info(`[批量回复未命中] 当前等待仍继续 EXPECTED=[${formatExpectedCommands(entry.sent_command)}]`)
  return 'waiting'
}

/**
 * The answers of one received frame to an entry that says what its commands expect. Answers to
 * any of its transmissions count: the frame is the same each try, and a late answer to an
 * earlier try is still the device taking that command. Each command's whole answer has already
 * been taken for the entry as it came in (a per-channel answer once its burst was whole); the
 * entry is answered once every command got its answer. An error code fails the current try when it is about that try, and so does a
 * `Batch` reply to that try that leaves a set unacknowledged; reads may come in pieces.
 */
function decideAnswers(
  context: DecisionContext,
  entry: PendingCommand,
  answers: FrameAnswers,
  attributions: readonly Attribution[],
  received: { instruction: number; data: readonly number[]; frame: readonly number[]; whole: boolean },
): ReplyDecision {
  const { instruction, data, frame, whole } = received
  const own = attributions.filter(({ sentTry }) => sentTry.answersEntry(entry))
  if (own.length === 0) {
    if (attributions.length > 0) return answersAnotherTransmission(context, entry, formatCommandLabel(instruction), frame, attributions)
    logUnrelated(context, entry, instruction, data, frame)
    return 'waiting'
  }
  const current = entry.current_try
  const refusedNow: string[] = []
  for (const { answer, sentTry, position } of own) {
    const expectation = sentTry.expectations[position]!
    if (answer.kind === 'reply' && answer.code !== REPLY_CODE_OK) {
      answers.refuse(position, answer.code)
      context.recordReplyError(expectation.instruction, answer.code)
      if (sentTry === current) refusedNow.push(`${formatCommandLabel(expectation.instruction)} Err=${answer.code}`)
    }
  }
  const expectedText = formatExpectedCommands(entry.sent_command)
  if (answers.complete) return 'answered'
  if (refusedNow.length > 0) {
    context.log.warn(`收到错误回复 ${refusedNow.join(', ')}, 当前等待: [${expectedText}], 触发重试`)
    return 'failed'
  }
  const missing = formatExpectedCommands(answers.untaken().map(({ instruction: untaken }) => untaken))
  const unacknowledged =
    current !== undefined &&
    own.some(({ sentTry }) => sentTry === current) &&
    current.expectations.some((expectation, position) => expectation.kind === 'reply' && current.isOpen(position))
  if (whole && unacknowledged) {
    context.log.warn(`[写入未全部确认] 未确认: [${missing}] 当前等待: [${expectedText}], 触发重试`)
    return 'failed'
  }
  context.log.info(`[部分回复] 继续等待: [${missing}]`)
  return 'waiting'
}
