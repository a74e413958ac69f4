// What the device owes for one frame, command by command. A set is acknowledged by a `Reply`
// [instruction, 0]; a read is answered by a frame of the instruction it asked for, which for a
// slot, port or record must name the same slot, port or record, and which for a per-channel
// sensor read comes once per channel. A `Reply` with another code about a command's instruction
// is the device refusing that command. A frame is answered only when every command in it got
// its own answer, so a reply that leaves one out, or that carries another slot's data, never
// passes for the whole frame.
//
// The requests decided by their own rules (a link test's reports, a scan start's status, an
// output control) expect any answer about their instruction: they still take part in the order
// of sending, so an answer owed to an earlier request is never taken for theirs.
//
// Which transmission an answer belongs to is decided by the order of sending (sentTries.ts):
// here it is only said whether an answer can be about a command at all.
import { RTU_RULES_PER_RELAY } from '../../params/rtuEventConfig'
import { getEffectiveCommand } from '../batching'
import { CHANNEL_SCAN_COMMAND, Command, LORAWAN_TX_NOTIFY_COMMAND, REPLY_CODE_OK } from '../commands'
import { LIFECYCLE_STATS_LENGTH } from '../deviceReports'
import { CommandData } from '../records'

/**
 * How the device answers a command: a set with a `Reply`, a read with the data it asked for, a
 * request decided by its own rules with anything about its instruction.
 */
export type AnswerKind = 'reply' | 'data' | 'any'

export interface Expectation {
  command: CommandData
  kind: AnswerKind
  /** The instruction the command is about: the one read for a read, else its own. */
  instruction: number
  /** The slot, port or record a read's reply must name; none where replies name none. */
  index?: number
  /** How many answers the command gets: one per sensor channel for the per-channel reads, else one. */
  count: number
}

/** One answer of the device: a `Reply`, or a data frame, alone or as one record of a `Batch` reply. */
export type Answer =
  | { kind: 'reply'; instruction: number; code: number }
  | { kind: 'data'; instruction: number; data: readonly number[] }

/** Reads that the device answers once per sensor channel, in channel order. */
export const PER_CHANNEL_READS: readonly number[] = [Command.UpDown, Command.Liner, Command.Bias, Command.SensorData]

/** Reads whose reply names its slot, port or record in its first byte. */
const INDEXED_BY_FIRST_BYTE: readonly number[] = [
  Command.ItermSwitch, Command.ItermPeriod, Command.ItermPort, Command.ItermRemoteInoutput,
  Command.Baud, Command.DataBit, Command.StopBit, Command.ParityBit,
  Command.RtuRelayGeneral, Command.RtuAnalog, Command.RtuInput,
]

/** Where the reply of an indexed read names its slot, port or record. */
const REPLY_INDEX: Readonly<Record<number, (data: readonly number[]) => number | undefined>> = {
  ...Object.fromEntries(INDEXED_BY_FIRST_BYTE.map((instruction) => [instruction, (data: readonly number[]) => data[0]])),
  // A script's reply starts with its length.
  [Command.ItermScript]: (data) => data[1],
  // Linkage rules are read by relay and rule in one index and answer with them apart.
  [Command.RtuRelayLinkage]: (data) => (data.length < 2 ? undefined : (data[0] as number) * RTU_RULES_PER_RELAY + (data[1] as number)),
}

/** Reads whose answer has one length only: the lifecycle counters share their instruction with the scan reports. */
const ANSWER_LENGTH: Readonly<Record<number, number>> = { [CHANNEL_SCAN_COMMAND]: LIFECYCLE_STATS_LENGTH }

/** Instructions a device also sends on its own, unasked: such a frame may come at any moment. */
export const REPORTS_OF_ITS_OWN: readonly number[] = [
  Command.DataPush,
  Command.SensorData,
  Command.ItermHeart,
  Command.Test,
  Command.Ota,
  Command.OtaState,
  CHANNEL_SCAN_COMMAND,
  LORAWAN_TX_NOTIFY_COMMAND,
]

/** A refusal of a read or wake that does not say what was read: it fits every read still owed. */
export const isVagueRefusal = (answer: Answer) => answer.kind === 'reply' && answer.code !== REPLY_CODE_OK && answer.instruction === Command.WakeOrGetConfig

/**
 * Whether the answer says nothing of the order of the device's answers: a frame the device may
 * have sent unasked, or a refusal that names no request and so may have been taken for another
 * read than the one it answers.
 */
export function saysNothingOfOrder(answer: Answer): boolean {
  return (answer.kind === 'data' && REPORTS_OF_ITS_OWN.includes(answer.instruction)) || isVagueRefusal(answer)
}

/**
 * Whether a frame taken for a request may still have been a report the device sent unasked: one
 * of a kind it also sends on its own, but for the lifecycle counters, whose length no report has,
 * and the frames of a link test, which only a test the engine asked for brings.
 */
export function mayHaveComeUnasked(answer: Answer): boolean {
  if (answer.kind !== 'data' || !REPORTS_OF_ITS_OWN.includes(answer.instruction) || answer.instruction === Command.Test) return false
  return ANSWER_LENGTH[answer.instruction] !== answer.data.length
}

/** Whether the commands are a wake alone, whose acknowledgement says only that the device is awake. */
export function isWakeOnly(expectations: readonly Expectation[]): boolean {
  const [only] = expectations
  return expectations.length === 1 && only!.kind === 'reply' && only!.instruction === Command.AnyOrder
}

function expectationOf(command: CommandData, sensorChannels: number): Expectation {
  const instruction = getEffectiveCommand(command)
  // The wake reads nothing: the device acknowledges it.
  if (command.instr === Command.WakeOrGetConfig && instruction === Command.AnyOrder) return { command, kind: 'reply', instruction, count: 1 }
  // A region write's channel read travels among sets but is answered with data.
  if (command.instr !== Command.WakeOrGetConfig) return { command, kind: 'reply', instruction, count: 1 }
  const indexed = REPLY_INDEX[instruction] !== undefined
  return {
    command,
    kind: 'data',
    instruction,
    ...(indexed ? { index: Number(command.data[1] ?? 0) } : {}),
    count: PER_CHANNEL_READS.includes(instruction) ? Math.max(1, sensorChannels) : 1,
  }
}

export function expectationsOf(commands: readonly CommandData[], sensorChannels: number): Expectation[] {
  return commands.map((command) => expectationOf(command, sensorChannels))
}

/** What a request decided by its own rules expects: one answer of any kind about each of its instructions. */
export function looseExpectationsOf(instructions: readonly number[]): Expectation[] {
  return instructions
    .filter((instruction) => instruction !== Command.WakeOrGetConfig)
    .map((instruction) => ({ command: new CommandData({ instr: instruction }), kind: 'any', instruction, count: 1 }))
}

/** Whether the answer can be about the command. */
export function answerFits(expectation: Expectation, answer: Answer): boolean {
  if (expectation.kind === 'any') return answer.instruction === expectation.instruction
  if (answer.kind === 'reply') {
    if (answer.code === REPLY_CODE_OK) return expectation.kind === 'reply' && answersAbout(expectation.instruction, answer.instruction)
    // A read or wake the device refuses without naming what was read is refused as the frame it came in.
    return answer.instruction === expectation.instruction || (isVagueRefusal(answer) && expectation.command.instr === Command.WakeOrGetConfig)
  }
  if (expectation.kind !== 'data' || answer.instruction !== expectation.instruction) return false
  const length = ANSWER_LENGTH[answer.instruction]
  if (length !== undefined && answer.data.length !== length) return false
  return expectation.index === undefined || REPLY_INDEX[answer.instruction]?.(answer.data) === expectation.index
}

/** Whether an acknowledgement about `named` is about the command's instruction: the wake is acknowledged under either name. */
function answersAbout(instruction: number, named: number): boolean {
  return named === instruction || (instruction === Command.AnyOrder && named === Command.WakeOrGetConfig)
}

/** Whether an answer to one could be taken for an answer to the other. */
export function expectationsOverlap(left: Expectation, right: Expectation): boolean {
  if (left.instruction !== right.instruction) return false
  return left.index === undefined || right.index === undefined || left.index === right.index
}

/** A command the device did not take, and the code it refused it with last, if it did. */
export interface Untaken {
  command: CommandData
  instruction: number
  refusal?: number
}

/** Told once per command the device took, with the command's position among the frame's commands of its instruction. */
export type TakenListener = (command: CommandData, occurrence: number) => void

/** Which commands of one frame the device has answered, over all of the frame's tries. */
export class FrameAnswers {
  readonly expectations: readonly Expectation[]
  private readonly taken = new Set<number>()
  /** The code of each command's last refusal, until the device takes it. */
  private readonly refusals = new Map<number, number>()
  private readonly answerData = new Map<number, readonly number[]>()

  constructor(
    commands: readonly CommandData[],
    sensorChannels: number,
    private readonly onTaken: TakenListener = () => {},
  ) {
    this.expectations = expectationsOf(commands, sensorChannels)
  }

  /** The command at `position` got all its answers; `data` is the last of them, for a read. */
  take(position: number, data?: readonly number[]): void {
    if (data !== undefined) this.answerData.set(position, data)
    this.refusals.delete(position)
    if (this.taken.has(position)) return
    this.taken.add(position)
    const command = this.expectations[position]!.command
    this.onTaken(command, this.occurrenceOf(position))
  }

  refuse(position: number, code: number): void {
    if (!this.taken.has(position)) this.refusals.set(position, code)
  }

  get complete(): boolean {
    return this.taken.size === this.expectations.length
  }

  isTaken(position: number): boolean {
    return this.taken.has(position)
  }

  /** The data of the read at `position` that answered it. */
  dataOf(position: number): readonly number[] | undefined {
    return this.answerData.get(position)
  }

  /** The commands the device has not taken, in frame order, with the code of their last refusal. */
  untaken(): Untaken[] {
    return this.expectations.flatMap(({ command, instruction }, position) => {
      if (this.taken.has(position)) return []
      const refusal = this.refusals.get(position)
      return [refusal === undefined ? { command, instruction } : { command, instruction, refusal }]
    })
  }

  private occurrenceOf(position: number): number {
    const instruction = this.expectations[position]!.instruction
    return this.expectations.slice(0, position).filter((expectation) => expectation.instruction === instruction).length
  }
}
