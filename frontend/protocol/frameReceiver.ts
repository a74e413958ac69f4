// What happens to a received frame: check it, find the transmission each answer in it belongs
// to, apply every instruction it carries to the parameter tree through its handler (or hand it
// to the engine's own listeners), and then let the reply matching decide whether it answers the
// entry in flight. Which answer belongs to which request is the rule of replies/; here the
// frame is only taken apart and applied.
//
// A sensor reply carries no channel: its channel is its place within the burst of frames that
// answers one per-channel read (replies/channelBursts.ts). It does carry the device's type, which
// says how many channels there are: with more than one, such frames are applied only as a whole
// burst; with one, each is channel 0.
import { receivedCommandLabel } from './commandLabels'
import {
  CHANNEL_SCAN_COMMAND,
  Command,
  DEVICE_MODEL_COMMAND,
  getCommandMeta,
  LORAWAN_TX_NOTIFY_COMMAND,
  REPLY_CODE_OK,
} from './commands'
import { LIFECYCLE_STATS_LENGTH } from './deviceReports'
import { PER_CHANNEL_READS } from './replies/expectedAnswers'
import { frameChecksum, splitFrame, toByte } from './frameCodec'
import { dispatchInstruction, type HandlerContext } from './instructionHandlers'
import type { ProtocolManager } from './protocolManager'
import { CommandData, type ReplyError } from './records'
import type { ChannelFrame } from './replies/channelBursts'
import type { Attribution } from './replies/sentTries'
import { batchPayloadComplete, splitBatchPayload } from './batchSplitter'
import { formatHexForLog } from './textBytes'

const DEVICE_MODEL_LENGTH = 8
const SCRIPT_TEST_REPORT = 1
const CHANNEL_SCAN_RESULT = 1

/** The device model text: up to the first zero byte, trimmed; blank or all "0" says nothing. */
export function decodeDeviceModel(data: readonly number[]): string | undefined {
  const bytes = data.slice(0, DEVICE_MODEL_LENGTH)
  const end = bytes.indexOf(0)
  const text = String.fromCharCode(...(end >= 0 ? bytes.slice(0, end) : bytes)).trim()
  return text === '' || /^0+$/.test(text) ? undefined : text
}

export function process_packet(engine: ProtocolManager, frame: number[]): void {
  const parts = splitFrame(frame)
  if (parts === undefined) return
  const { instruction, data, checksum } = parts
  const computed = frameChecksum(instruction, data)
  if (computed !== checksum) {
    engine.log.warn(`Checksum failed. Calc: ${computed}, Recv: ${checksum}, Frame: [${formatHexForLog(frame)}]`)
    engine.replies.frameDamaged()
    return
  }
  const attributions: Attribution[] = []
  if (!PER_CHANNEL_READS.includes(instruction)) engine.replies.channelBursts.otherFrame()
  if (instruction === Command.Batch) {
    const errors = applyBatchPacket(engine, data, attributions)
    // A Batch reply cut short applied nothing, so it answers nothing: the wait runs on.
    if (batchPayloadComplete(data)) engine.replies.decideBatchReply(errors, data, frame, attributions)
    return
  }

  const command = new CommandData({ instr: instruction, is_set: false, data })
  const { replies } = engine
  const attribution = replies.attribute(command, attributions)
  const applies = !replies.placedByBurst(command)
  if (applies) replies.takeSingle(command, attribution)
  else replies.channelBursts.receive(command, attribution)
  const isScanResult = instruction === CHANNEL_SCAN_COMMAND && data.length !== LIFECYCLE_STATS_LENGTH && data[0] === CHANNEL_SCAN_RESULT
  if (!isScanResult) {
    engine.log.rx(
      `解析指令: ${receivedCommandLabel(instruction)} 帧长:${frame.length}B`,
      `FRAME: ${formatHexForLog(frame)} | DATA: ${formatHexForLog(data)}`,
      receivedCommandLabel(instruction),
    )
  }
  if (applies) deliver(engine, command)
  replies.decideFrame(instruction, data, frame, attributions)
}

function deliver(engine: ProtocolManager, command: CommandData): void {
  const { instr, data } = command
  const reports = engine.reportListeners
  if (instr === CHANNEL_SCAN_COMMAND) {
    reports.emit(data.length === LIFECYCLE_STATS_LENGTH ? 'lifecycle counters' : 'channel scan', data)
    return
  }
  if (instr === LORAWAN_TX_NOTIFY_COMMAND) {
    reports.emit('lorawan tx notify', data)
    return
  }
  if (instr === DEVICE_MODEL_COMMAND) {
    const model = decodeDeviceModel(data)
    if (model === undefined) return
    engine.protocol_param.device_model = model
    engine.notifyParamChange()
    return
  }
  dispatchInstruction(frameContext(engine), command)
  if (instr === Command.Test && data[0] === SCRIPT_TEST_REPORT) engine.linkTests?.onScriptTestReport()
}

function baseContext(engine: ProtocolManager, add_error: HandlerContext['add_error']): HandlerContext {
  return {
    protocol_param: engine.protocol_param,
    device_state: engine.device_state,
    log: engine.log,
    update_protocol_param: (change) => {
      change(engine.protocol_param)
      engine.notifyParamChange()
    },
    add_error,
  }
}

/** Applies a whole per-channel burst, frame n as channel n. */
export function applyChannelBurst(engine: ProtocolManager, frames: readonly CommandData[]): void {
  frames.forEach((frame, channel) => {
    frame.responseIndex = channel
    dispatchInstruction(frameContext(engine), frame)
  })
}

/**
 * Puts a set the device took into the engine's model, as if the device had answered a read of it
 * with the bytes that went out: the tree then holds what the device holds without a read (a
 * fraction typed into a one-byte field went out without it). `channel` is the set's channel for
 * the sensor settings that name their channel by order.
 */
export function applyTakenSet(engine: ProtocolManager, set: CommandData, channel: number): void {
  const taken = new CommandData({ instr: set.instr, is_set: false, data: set.data.map(toByte) })
  if (PER_CHANNEL_READS.includes(set.instr)) taken.responseIndex = channel
  dispatchInstruction(frameContext(engine), taken)
}

/** Reply errors of single frames are recorded by the reply matching; only heartbeat ones are logged here. */
function frameContext(engine: ProtocolManager): HandlerContext {
  return baseContext(engine, (command, code) => {
    if (command === engine.getHeartbeatCommand(engine.protocol_param.info.dev_type)) {
      engine.log.warn(`[Protocol] Error CMD: ${command}, Code: ${code}`)
    }
  })
}

/** Splits and applies a `Batch` reply; true when one of its entries was an error reply. */
export function process_batch_packet(engine: ProtocolManager, data: number[]): boolean {
  return applyBatchPacket(engine, data, []).some((error) => error.code !== REPLY_CODE_OK)
}

/**
 * Splits and applies a `Batch` reply and returns the reply codes its entries carried, in order;
 * the transmissions its entries answer go to `attributions`. The codes are not recorded here:
 * the reply matching records them only when the reply belongs to the entry in flight, so a late
 * reply's error is not shown for another entry.
 */
function applyBatchPacket(engine: ProtocolManager, data: number[], attributions: Attribution[]): ReplyError[] {
  const split = splitBatchPayload(data, (level, text) => engine.log[level](text))
  if (!split.payloadComplete) return []
  engine.log.info(`<<< 解析批量指令 (TotalLen: ${split.payloadLength})`)
  const errors: ReplyError[] = []
  const context = baseContext(engine, (command, code) => {
    engine.log.warn(`Error CMD: ${command}, Code: ${code}`)
    errors.push({ command, code })
  })
  const perChannel: ChannelFrame[] = []
  for (const entry of split.entries) {
    const attribution = engine.replies.attribute(entry, attributions)
    if (engine.replies.placedByBurst(entry)) {
      perChannel.push({ frame: entry, owner: attribution })
      continue
    }
    engine.replies.takeSingle(entry, attribution)
    const name = getCommandMeta(entry.instr)?.name ?? 'Unknown'
    const code = entry.instr.toString(16).toUpperCase().padStart(2, '0')
    engine.log.info(`  - ${name}: 0x${code} (Data: ${formatHexForLog(entry.data)})`)
    dispatchInstruction(context, entry)
  }
  engine.replies.channelBursts.receiveReply(perChannel)
  return errors
}
