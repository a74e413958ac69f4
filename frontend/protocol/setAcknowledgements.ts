// Which commands of one save frame the device has taken. A set is taken when the device answers
// it with a `Reply` of code 0, alone or inside a `Batch` reply; the channel read that a region
// write adds is taken when its `Channel` reply arrives. The frame is written only when every
// command in it was taken, so a reply that leaves one out never passes for the whole frame.
//
// A `Reply` names an instruction but not its slot, port or channel. The device answers the
// commands of a frame in their order, so within one try the n-th answer about an instruction is
// about the n-th command of that instruction in the frame.
import { getEffectiveCommand } from './batching'
import { Command, REPLY_CODE_OK } from './commands'
import type { CommandData } from './records'

/** How the device answers a command: a set with a `Reply`, a read with the data it asked for. */
export type AnswerKind = 'reply' | 'data'

const answerKindOf = (command: CommandData): AnswerKind => (command.instr === Command.WakeOrGetConfig ? 'data' : 'reply')

/** Told once per command the device took: the command and its position among the frame's commands of its instruction. */
export type TakenListener = (command: CommandData, occurrence: number) => void

export class SetAcknowledgements {
  private readonly taken = new Set<number>()
  /** Answers per kind and instruction in the current try. */
  private answersThisTry = new Map<string, number>()

  constructor(
    readonly commands: readonly CommandData[],
    private readonly onTaken: TakenListener,
  ) {}

  /** A new try starts counting answers from the frame's first command again. */
  beginTry(): void {
    this.answersThisTry = new Map()
  }

  /** Whether the frame has a command that this answer can be about. */
  expects(kind: AnswerKind, instruction: number): boolean {
    return this.commands.some((command) => answerKindOf(command) === kind && getEffectiveCommand(command) === instruction)
  }

  /** Takes one answer of the device; code 0 marks the command it is about as taken. */
  answer(kind: AnswerKind, instruction: number, code: number): void {
    const key = `${kind}:${instruction}`
    const occurrence = this.answersThisTry.get(key) ?? 0
    this.answersThisTry.set(key, occurrence + 1)
    const position = this.positionOf(kind, instruction, occurrence)
    if (position === undefined || code !== REPLY_CODE_OK || this.taken.has(position)) return
    this.taken.add(position)
    this.onTaken(this.commands[position] as CommandData, occurrence)
  }

  get complete(): boolean {
    return this.taken.size === this.commands.length
  }

  /** The commands the device has not taken, in frame order. */
  untaken(): CommandData[] {
    return this.commands.filter((_, position) => !this.taken.has(position))
  }

  private positionOf(kind: AnswerKind, instruction: number, occurrence: number): number | undefined {
    let seen = 0
    for (const [position, command] of this.commands.entries()) {
      if (answerKindOf(command) !== kind || getEffectiveCommand(command) !== instruction) continue
      if (seen === occurrence) return position
      seen += 1
    }
    return undefined
  }
}
