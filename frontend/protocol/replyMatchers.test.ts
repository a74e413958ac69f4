import { describe, expect, it } from 'vitest'
import { Command } from './commands'
import { CommandData } from './records'
import { buildReplyMatcher, matchesBatchReplyMatcher, matchesReplyMatcher } from './replyMatchers'

const read = (instruction: number, index: number) => new CommandData({ instr: Command.WakeOrGetConfig, data: [instruction, index] })

describe('reply matchers', () => {
  it.each([
    { commands: [read(Command.RtuRelayLinkage, 6)], matcher: { kind: 'rtu-linkage', cmd: 0xb2, relayId: 1, ruleId: 2 } },
    { commands: [read(Command.RtuAnalog, 3)], matcher: { kind: 'rtu-single-index', cmd: 0xb3, index: 3 } },
    { commands: [read(Command.DevType, 0)], matcher: undefined },
    { commands: [read(Command.RtuAnalog, 1), read(Command.RtuAnalog, 2)], matcher: undefined },
    { commands: [new CommandData({ instr: Command.RtuAnalog, is_set: true, data: [1] })], matcher: undefined },
  ])('builds $matcher', ({ commands, matcher }) => {
    expect(buildReplyMatcher(commands)).toEqual(matcher)
  })

  it.each([
    { data: [1, 2, 9], accepted: true },
    { data: [1, 1, 9], accepted: false },
  ])('linkage relay 1 rule 2 against $data', ({ data, accepted }) => {
    expect(matchesReplyMatcher(buildReplyMatcher([read(Command.RtuRelayLinkage, 6)]), Command.RtuRelayLinkage, data)).toBe(accepted)
  })

  it.each([
    { data: [0, 0xb5, 0xff, 0xf6, 7], accepted: true },
    { data: [0, 0xb5, 0xff, 0xf6], accepted: false },
    { data: [1, 0, 0, 0, 0], accepted: false },
    { data: [0xb5, 0xff, 0xf6, 7], accepted: true },
    { data: [], accepted: false },
  ])('LoRaWAN link test against $data', ({ data, accepted }) => {
    expect(matchesReplyMatcher({ kind: 'lorawan-link-test', cmd: Command.Test }, Command.Test, data)).toBe(accepted)
  })

  it('accepts a script link-test report only once the test has finished', () => {
    const matcher = { kind: 'script-link-test', cmd: Command.Test } as const
    expect(matchesReplyMatcher(matcher, Command.Test, [1, 1], () => false)).toBe(false)
    expect(matchesReplyMatcher(matcher, Command.Test, [1, 1], () => true)).toBe(true)
  })

  it('refuses another instruction, accepts anything without a matcher', () => {
    expect(matchesReplyMatcher({ kind: 'rtu-single-index', cmd: 0xb3, index: 0 }, 0xb4, [0])).toBe(false)
    expect(matchesReplyMatcher(undefined, 0xb4, [])).toBe(true)
  })

  it('accepts a Batch reply when one of its entries passes', () => {
    const matcher = buildReplyMatcher([read(Command.RtuInput, 2)])
    expect(matchesBatchReplyMatcher(matcher, [10, 0xb4, 1, 0, 0, 0, 0xb4, 2, 0, 0, 0])).toBe(true)
    expect(matchesBatchReplyMatcher(matcher, [5, 0xb4, 1, 0, 0, 0])).toBe(false)
    expect(matchesBatchReplyMatcher(matcher, [9, 0xb4, 2])).toBe(false)
  })
})
