import { describe, expect, it } from 'vitest'
import { Command } from '../commands'
import { matchesBatchReplyMatcher, matchesReplyMatcher } from './replyMatchers'

describe('reply matchers', () => {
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
    expect(matchesReplyMatcher({ kind: 'lorawan-link-test', cmd: Command.Test }, Command.Reply, [0, 0, 0, 0, 0])).toBe(false)
    expect(matchesReplyMatcher(undefined, 0xb4, [])).toBe(true)
  })

  it('accepts a Batch reply when one of its entries passes', () => {
    const matcher = { kind: 'lorawan-link-test', cmd: Command.Test } as const
    // A link-test result is the first entry and takes the rest of the payload.
    expect(matchesBatchReplyMatcher(matcher, [6, Command.Test, 0, 0xb5, 0xff, 0xf6, 7])).toBe(true)
    expect(matchesBatchReplyMatcher(matcher, [6, Command.Test, 1, 0, 0, 0, 0])).toBe(false)
    expect(matchesBatchReplyMatcher(matcher, [9, Command.Test, 0])).toBe(false)
  })
})
