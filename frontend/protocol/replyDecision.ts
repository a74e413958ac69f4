// Whether a received frame answers the entry in flight. The frame has already been applied to
// the parameter tree; here it only ends the wait (answered, or a failed try on an error reply)
// or is logged as late, asynchronous or unrelated while the wait runs on to its time limit.
import { formatCommandLabel, formatExpectedCommands } from './commandLabels'
import {
  CHANNEL_SCAN_COMMAND,
  ChannelScanReportType,
  Command,
  LORAWAN_TX_NOTIFY_COMMAND,
  REPLY_CODE_MISSING,
  REPLY_CODE_OK,
} from './commands'
import { describeEntry, type PendingCommand } from './commandQueue'
import type { ProtocolLogger } from './protocolLogger'
import type { RecentExpectedCommands } from './recentCommands'
import type { ReplyError } from './records'
import { matchesBatchReplyMatcher, matchesReplyMatcher, type ScriptLinkTestFinished } from './replyMatchers'
import { splitBatchPayload } from './batchSplitter'
import type { AnswerKind, SetAcknowledgements } from './setAcknowledgements'
import { formatHexForLog } from './textBytes'
import { getEffectiveCommand } from './batching'

export type ReplyDecision = 'answered' | 'failed' | 'waiting'

/** Sensor instructions that answer once per channel, in channel order. */
export const INDEXED_SENSOR_COMMANDS: readonly number[] = [Command.UpDown, Command.Liner, Command.Bias, Command.SensorData]

/** Reports a device sends on its own, which never end an unrelated wait. */
const ASYNCHRONOUS_REPORTS: readonly number[] = [
  Command.DataPush,
  Command.SensorData,
  Command.ItermHeart,
  Command.Test,
  Command.Ota,
  Command.OtaState,
  CHANNEL_SCAN_COMMAND,
  LORAWAN_TX_NOTIFY_COMMAND,
]

const LIFECYCLE_COUNTERS_LENGTH = 40
const WAKE_DESCRIPTION = '唤醒设备'

export interface DecisionContext {
  /** The entry in flight; none between entries and after a reset. */
  entry: PendingCommand | null
  queuedCount: number
  log: ProtocolLogger
  recent: RecentExpectedCommands
  /** Sensor channels of the device's type. */
  sensorChannelCount: number
  recordReplyError(command: number, code: number): void
  scriptLinkTestFinished: ScriptLinkTestFinished
}

function isWakeEntry(entry: PendingCommand): boolean {
  return entry.sent_command.includes(Command.WakeOrGetConfig) || entry.description.includes(WAKE_DESCRIPTION)
}

export function decideFrame(context: DecisionContext, instruction: number, data: readonly number[], frame: readonly number[]): ReplyDecision {
  const { entry, log } = context
  // Nothing is in flight: the frame was applied, and there is nothing for it to answer.
  if (entry === null) return 'waiting'
  const expected = entry.sent_command
  const expectedText = formatExpectedCommands(expected)
  const label = formatCommandLabel(instruction)
  const pendingText = entry.description.length > 0 ? describeEntry(entry) : 'N/A'

  const acknowledgements = entry.acknowledgements
  if (acknowledgements !== undefined) {
    const answer = saveAnswerOf(acknowledgements, instruction, data)
    if (answer !== undefined) return decideSaveAnswers(context, acknowledgements, [answer], false)
  }

  if (instruction === CHANNEL_SCAN_COMMAND && data.length !== LIFECYCLE_COUNTERS_LENGTH && expected.includes(CHANNEL_SCAN_COMMAND)) {
    const type = data[0]
    if (type === ChannelScanReportType.Status || type === ChannelScanReportType.Result || type === ChannelScanReportType.RoundDone) return 'answered'
    if (type === ChannelScanReportType.Error) {
      context.recordReplyError(CHANNEL_SCAN_COMMAND, data[1] ?? REPLY_CODE_MISSING)
      return 'failed'
    }
    log.info(`[异步扫描] RX=ChannelScan 与当前等待无关，继续等待 EXPECTED=[${expectedText}]`)
    return 'waiting'
  }

  // A save's frame is answered only by acknowledgements, never by a frame that merely carries one of its instructions.
  if (expected.includes(instruction) && acknowledgements === undefined) {
    if (INDEXED_SENSOR_COMMANDS.includes(instruction) && context.sensorChannelCount > 1) {
      const received = entry.sensor_reply_index.get(instruction) ?? 0
      if (received < context.sensorChannelCount) {
        log.info(`[分段传感器回复] RX=${label}，继续等待后续通道`)
        return 'waiting'
      }
    }
    if (matchesReplyMatcher(entry.reply_matcher, instruction, data, context.scriptLinkTestFinished)) return 'answered'
    log.info(`[延迟索引回复] RX=${label} 与当前索引不匹配，继续等待 EXPECTED=[${expectedText}] DATA=[${formatHexForLog(data)}]`)
    return 'waiting'
  }

  if (ASYNCHRONOUS_REPORTS.includes(instruction)) {
    log.info(`[异步上报] RX=${label} 与当前等待无关，继续等待 EXPECTED=[${expectedText}]`)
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
    if (context.recent.has(referenced)) {
      log.info(
        `[延迟回复] RefCmd=${formatCommandLabel(referenced)} 不属于当前等待，已忽略 CURRENT_EXPECTED=[${expectedText}] RX=[${formatHexForLog(frame)}]`,
      )
      return 'waiting'
    }
  }

  logNotAnswering(context, entry, label, context.recent.has(instruction), frame, data)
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
 * instruction that entry asked for: a reply to an earlier try of the entry before, arriving
 * late, must not pass for this one's answer with none of its data, nor its error replies for
 * this one's. Such a reply then records its error replies, fails the try when one of them has
 * a code other than 0, and otherwise answers it unless a matcher refuses every record. A save's
 * frame is stricter: it is answered only once the device took every set in it.
 */
export function decideBatchReply(
  context: DecisionContext,
  errors: readonly ReplyError[],
  batchData: readonly number[],
  frame: readonly number[],
): ReplyDecision {
  const { entry } = context
  if (entry === null) return 'waiting'
  const spoken = batchReplyInstructions(batchData)
  if (!spoken.some((instruction) => entry.sent_command.includes(instruction))) {
    const label = `${formatCommandLabel(Command.Batch)} [${formatExpectedCommands(spoken)}]`
    logNotAnswering(context, entry, label, spoken.some((instruction) => context.recent.has(instruction)), frame, batchData)
    return 'waiting'
  }
  if (entry.acknowledgements !== undefined) {
    const acknowledgements = entry.acknowledgements
    const answers = splitBatchPayload(batchData)
      .entries.map((record) => saveAnswerOf(acknowledgements, record.instr, record.data))
      .filter((answer): answer is SaveAnswer => answer !== undefined)
    return decideSaveAnswers(context, acknowledgements, answers, true)
  }
  for (const { command, code } of errors) context.recordReplyError(command, code)
  if (errors.some(({ code }) => code !== REPLY_CODE_OK)) return 'failed'
  if (matchesBatchReplyMatcher(entry.reply_matcher, batchData, context.scriptLinkTestFinished)) return 'answered'
  context.log.info(`[批量回复未命中] 当前等待仍继续 EXPECTED=[${formatExpectedCommands(entry.sent_command)}]`)
  return 'waiting'
}

interface SaveAnswer {
  kind: AnswerKind
  instruction: number
  code: number
}

/** What a received instruction says about a save frame's commands; none when it is about none of them. */
function saveAnswerOf(acknowledgements: SetAcknowledgements, instruction: number, data: readonly number[]): SaveAnswer | undefined {
  if (instruction !== Command.Reply) {
    return acknowledgements.expects('data', instruction) ? { kind: 'data', instruction, code: REPLY_CODE_OK } : undefined
  }
  const referenced = data[0] ?? Command.AnyOrder
  const code = data[1] ?? REPLY_CODE_MISSING
  if (acknowledgements.expects('reply', referenced)) return { kind: 'reply', instruction: referenced, code }
  // A read the device refuses is answered with a `Reply` too.
  if (code !== REPLY_CODE_OK && acknowledgements.expects('data', referenced)) return { kind: 'data', instruction: referenced, code }
  return undefined
}

/**
 * The answers of one received frame to a save frame: an error code fails the try, and so does a
 * `Batch` reply (`whole`) that leaves a command unacknowledged; the frame is answered once the
 * device has taken every command in it. Single replies to a `Batch` frame may come one by one.
 */
function decideSaveAnswers(
  context: DecisionContext,
  acknowledgements: SetAcknowledgements,
  answers: readonly SaveAnswer[],
  whole: boolean,
): ReplyDecision {
  for (const { kind, instruction, code } of answers) {
    context.recordReplyError(instruction, code)
    acknowledgements.answer(kind, instruction, code)
  }
  const expectedText = formatExpectedCommands(context.entry?.sent_command ?? [])
  const refused = answers.filter(({ code }) => code !== REPLY_CODE_OK)
  if (refused.length > 0) {
    const codes = refused.map(({ instruction, code }) => `${formatCommandLabel(instruction)} Err=${code}`).join(', ')
    context.log.warn(`收到错误回复 ${codes}, 当前等待: [${expectedText}], 触发重试`)
    return 'failed'
  }
  if (acknowledgements.complete) return 'answered'
  const missing = formatExpectedCommands(acknowledgements.untaken().map(getEffectiveCommand))
  if (whole) {
    context.log.warn(`[写入未全部确认] 未确认: [${missing}] 当前等待: [${expectedText}], 触发重试`)
    return 'failed'
  }
  context.log.info(`[写入部分确认] 继续等待: [${missing}]`)
  return 'waiting'
}
