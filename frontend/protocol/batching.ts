// Putting requests into frames. Several instructions share one `Batch` frame (data: payload byte
// count, then each instruction byte with its data) as long as neither the request nor the
// reply the device will send back grows past 200 bytes. RTU instructions and the device-model
// read always travel alone.
import { Command, DEVICE_MODEL_COMMAND, getCommandFixedReplyDataLength, isRtuCommand } from './commands'
import { build_frame, FRAME_OVERHEAD, toByte } from './frameCodec'
import type { CommandData } from './records'

export const MAX_PKG_LEN = 200
/** The frame overhead plus the payload count byte of a `Batch` frame. */
const BATCH_FRAME_BASE = FRAME_OVERHEAD + 1

/** One frame to send, with the commands it carries in order. */
export interface OutgoingFrame {
  buff: number[]
  commands: CommandData[]
}

/** The instruction a command is about: the one being read for a read, else its own. */
export function getEffectiveCommand(command: CommandData): number {
  if (command.instr === Command.WakeOrGetConfig && command.data.length > 0) return toByte(command.data[0])
  return command.instr
}

function replyCost(command: CommandData): number {
  if (command.is_set) return 1 + command.data.length
  return 1 + getCommandFixedReplyDataLength(getEffectiveCommand(command))
}

function batchFrame(commands: CommandData[]): OutgoingFrame {
  const entries = commands.flatMap((command) => [toByte(command.instr), ...command.data.map(toByte)])
  return { buff: build_frame(Command.Batch, [entries.length, ...entries]), commands }
}

export function build_batch_frame(commands: readonly CommandData[]): OutgoingFrame[] {
  if (commands.length === 0) return []
  if (commands.length === 1) {
    const only = commands[0] as CommandData
    return [{ buff: build_frame(only.instr, only.data), commands: [only] }]
  }
  const frames: OutgoingFrame[] = []
  let filling: CommandData[] = []
  let requestBytes = BATCH_FRAME_BASE
  let replyBytes = BATCH_FRAME_BASE
  for (const command of commands) {
    const request = 1 + command.data.length
    const reply = replyCost(command)
    if (requestBytes + request > MAX_PKG_LEN || replyBytes + reply > MAX_PKG_LEN) {
      if (filling.length > 0) frames.push(batchFrame(filling))
      filling = []
      requestBytes = BATCH_FRAME_BASE
      replyBytes = BATCH_FRAME_BASE
    }
    // A command too large for any frame still gets a frame of its own.
    filling.push(command)
    requestBytes += request
    replyBytes += reply
  }
  if (filling.length > 0) frames.push(batchFrame(filling))
  return frames
}

function travelsAlone(command: CommandData): boolean {
  const effective = getEffectiveCommand(command)
  return isRtuCommand(effective) || effective === DEVICE_MODEL_COMMAND
}

export function build_mixed_frames(commands: readonly CommandData[]): OutgoingFrame[] {
  const frames: OutgoingFrame[] = []
  let run: CommandData[] = []
  for (const command of commands) {
    if (!travelsAlone(command)) {
      run.push(command)
      continue
    }
    frames.push(...build_batch_frame(run), ...build_batch_frame([command]))
    run = []
  }
  frames.push(...build_batch_frame(run))
  return frames
}

/** The expected size of the device's reply frame to these commands. */
export function estimateCommandReplyBytes(commands: readonly CommandData[]): number {
  let bytes = FRAME_OVERHEAD
  for (const command of commands) {
    bytes += command.is_set ? 1 + Math.max(1, command.data.length) : 1 + getCommandFixedReplyDataLength(getEffectiveCommand(command))
  }
  return bytes
}
