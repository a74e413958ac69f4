import { describe, expect, it } from 'vitest'
import { CHANNEL_SCAN_COMMAND, Command } from '../commands'
import { answerFits, expectationsOf, looseExpectationsOf, type Answer } from './expectedAnswers'
import { CommandData } from '../records'

const read = (instruction: number, index = 0) => new CommandData({ instr: Command.WakeOrGetConfig, data: [instruction, index] })
const set = (instruction: number, ...data: number[]) => new CommandData({ instr: instruction, is_set: true, data })
const data = (instruction: number, bytes: number[]): Answer => ({ kind: 'data', instruction, data: bytes })
const reply = (instruction: number, code: number): Answer => ({ kind: 'reply', instruction, code })

describe('what answers a command', () => {
  it.each([
    { command: 'a read of script slot 5', sent: read(Command.ItermScript, 5), answer: data(Command.ItermScript, [3, 5, 1, 2]), fits: true },
    { command: 'a read of script slot 5', sent: read(Command.ItermScript, 5), answer: data(Command.ItermScript, [3, 1, 1, 2]), fits: false },
    { command: 'a read of port 1', sent: read(Command.Baud, 1), answer: data(Command.Baud, [0, 11]), fits: false },
    { command: 'a read of linkage rule 6', sent: read(Command.RtuRelayLinkage, 6), answer: data(Command.RtuRelayLinkage, [1, 2, 0, 0, 0, 0]), fits: true },
    { command: 'a read of linkage rule 6', sent: read(Command.RtuRelayLinkage, 6), answer: data(Command.RtuRelayLinkage, [1, 1, 0, 0, 0, 0]), fits: false },
    { command: 'a read of a record without index', sent: read(Command.Sf), answer: data(Command.Sf, [9]), fits: true },
    { command: 'a read', sent: read(Command.Sf), answer: reply(Command.Sf, 0), fits: false },
    { command: 'a read', sent: read(Command.Sf), answer: reply(Command.Sf, 9), fits: true },
    { command: 'a read', sent: read(Command.Sf), answer: reply(Command.WakeOrGetConfig, 14), fits: true },
    { command: 'the lifecycle counters', sent: read(CHANNEL_SCAN_COMMAND), answer: data(CHANNEL_SCAN_COMMAND, Array(40).fill(0)), fits: true },
    { command: 'the lifecycle counters', sent: read(CHANNEL_SCAN_COMMAND), answer: data(CHANNEL_SCAN_COMMAND, [0, 1, 0, 7, 1, 0]), fits: false },
    { command: 'a set', sent: set(Command.Baud, 1, 11), answer: reply(Command.Baud, 0), fits: true },
    { command: 'a set', sent: set(Command.Baud, 1, 11), answer: data(Command.Baud, [1, 11]), fits: false },
    { command: 'a set', sent: set(Command.Baud, 1, 11), answer: reply(Command.DataBit, 0), fits: false },
    { command: 'the wake', sent: read(Command.AnyOrder), answer: reply(Command.AnyOrder, 0), fits: true },
    { command: 'the wake', sent: read(Command.AnyOrder), answer: reply(Command.WakeOrGetConfig, 0), fits: true },
    { command: 'the wake', sent: read(Command.AnyOrder), answer: reply(Command.Sf, 0), fits: false },
    { command: 'the wake', sent: read(Command.AnyOrder), answer: reply(Command.WakeOrGetConfig, 20), fits: true },
    { command: 'a set', sent: set(Command.Baud, 1, 11), answer: reply(Command.WakeOrGetConfig, 20), fits: false },
  ])('$command: $answer.kind $answer.instruction $answer.code$answer.data fits $fits', ({ sent, answer, fits }) => {
    const [expectation] = expectationsOf([sent], 2)
    expect(answerFits(expectation!, answer)).toBe(fits)
  })

  it.each([
    { answer: reply(CHANNEL_SCAN_COMMAND, 20), fits: true },
    { answer: data(CHANNEL_SCAN_COMMAND, [0, 1, 0, 7, 1, 0]), fits: true },
    { answer: reply(Command.Test, 0), fits: false },
  ])('a request decided by its own rules takes any answer about its instruction: $answer.kind $answer.instruction fits $fits', ({ answer, fits }) => {
    const [expectation] = looseExpectationsOf([CHANNEL_SCAN_COMMAND])
    expect(answerFits(expectation!, answer)).toBe(fits)
  })

  it('expects one answer per sensor channel of a per-channel read', () => {
    expect(expectationsOf([read(Command.UpDown, 1), read(Command.Period, 1)], 2).map((expectation) => expectation.count)).toEqual([2, 1])
  })
})
