// Putting requests into frames. Several instructions share one `Batch` frame (data: payload byte
// count, then each instruction byte with its data) as long as neither the request nor the
// reply the device will send back grows past 200 bytes. RTU instructions and the device-model
// read always travel alone.
//
// Sensor threshold and calibration writes (UpDown, Liner, Bias) carry the device type where
// other writes carry an index: the device takes the n-th write of such an instruction within one
// frame as channel n. The writes of one instruction that stand side by side are therefore packed
// as one unit, and the 200-byte split never puts them into different frames.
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

/** Writes whose channel is their order among the writes of their instruction in one frame. */
export const CHANNEL_ORDERED_WRITES: readonly number[] = [Command.UpDown, Command.Liner, Command.Bias]

const isChannelOrderedWrite = (command: CommandData) => command.is_set && CHANNEL_ORDERED_WRITES.includes(command.instr)

/** The commands cut into what must share a frame: a run of channel writes of one instruction, else one command. */
function packingUnits(commands: readonly CommandData[]): CommandData[][] {
  const units: CommandData[][] = []
  for (const command of commands) {
    const last = units.at(-1)?.at(-1)
    if (last !== undefined && isChannelOrderedWrite(command) && isChannelOrderedWrite(last) && last.instr === command.instr) {
      units.at(-1)!.push(command)
    } else {
      units.push([command])
    }
  }
  return units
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
  for (const unit of packingUnits(commands)) {
    const request = unit.reduce((sum, command) => sum + 1 + command.data.length, 0)
    const reply = unit.reduce((sum, command) => sum + replyCost(command), 0)
    if (requestBytes + request > MAX_PKG_LEN || replyBytes + reply > MAX_PKG_LEN) {
      if (filling.length > 0) frames.push(batchFrame(filling))
      filling = []
      requestBytes = BATCH_FRAME_BASE
      replyBytes = BATCH_FRAME_BASE
    }
    // A unit too large for any frame still gets a frame of its own.
    filling.push(...unit)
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
