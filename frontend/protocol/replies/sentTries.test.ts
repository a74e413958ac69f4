// What an answer settles. The device answers in order, so an answer taken for a transmission
// closes every transmission sent before it; but only an answer that names its request can say
// so: a live report may come unasked at any time, and a refusal that does not say what was read
// may belong to another read than the one it was taken for.
import { describe, expect, it } from 'vitest'
import type { PendingCommand } from '../commandQueue'
import { Command } from '../commands'
import { CommandData } from '../records'
import { expectationsOf, type Answer } from './expectedAnswers'
import { SentTries } from './sentTries'

const entry = (name: string) => ({ description: [name] }) as unknown as PendingCommand
const read = (instruction: number) => expectationsOf([new CommandData({ instr: Command.WakeOrGetConfig, data: [instruction, 0] })], 2)
const set = (instruction: number) => expectationsOf([new CommandData({ instr: instruction, is_set: true, data: [1] })], 2)

describe('an answer taken for a later transmission', () => {
  it.each([
    { answer: 'the acknowledgement of a set', taken: { kind: 'reply', instruction: Command.Sf, code: 0 }, settles: true },
    { answer: 'the data of a read', taken: { kind: 'data', instruction: Command.DevType, data: [1] }, settles: true },
    { answer: 'a live reading, which the device also sends unasked', taken: { kind: 'data', instruction: Command.SensorData, data: [1, 0, 0, 0, 0] }, settles: false },
    { answer: 'a refusal that does not say what was read', taken: { kind: 'reply', instruction: Command.WakeOrGetConfig, code: 20 }, settles: false },
  ] satisfies { answer: string; taken: Answer; settles: boolean }[])('settles an earlier unanswered save when it is $answer: $settles', ({ taken, settles }) => {
    const tries = new SentTries(() => 0)
    const save = entry('save')
    tries.add(save, set(Command.ItermScript))
    const later = entry('later')
    tries.add(later, taken.instruction === Command.Sf ? set(Command.Sf) : read(taken.kind === 'reply' ? Command.DevType : taken.instruction))
    expect(tries.attribute(taken)?.sentTry.entry).toBe(later)
    // A save of the same kind asks the device first while the earlier one may still be answered.
    expect(tries.inDoubt(entry('next save'), set(Command.ItermScript))).toBe(!settles)
  })
})
