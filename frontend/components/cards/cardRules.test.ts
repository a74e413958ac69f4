import { describe, expect, it } from 'vitest'
import { cleanHexInput, hexDigitCount, hexPairs, isCompleteHex } from './hexInputRules'
import { committedNumber, numberDisplayText, parseTypedNumber } from './numberInputRules'

describe('number card', () => {
  it('passes typed numbers on unclamped with two decimals and clamps when left', () => {
    expect(['1', '13', '130'].map((text) => parseTypedNumber(text))).toEqual([1, 13, 130])
    expect(committedNumber('130', -30, 125)).toBe(125)
    expect(parseTypedNumber('12.346')).toBe(12.35)
  })

  it.each(['', '-', '.', '-.', 'abc', '1e999'])('ignores the partial or unreadable text %j', (text) => {
    expect(parseTypedNumber(text)).toBeUndefined()
    expect(committedNumber(text, 0, 10)).toBeUndefined()
  })

  it('shows empty for no value, two decimals for numbers and anything else as text', () => {
    expect([null, undefined, '', 3.14159, 'x'].map(numberDisplayText)).toEqual(['', '', '', '3.14', 'x'])
  })
})

describe('hex card', () => {
  it('keeps only upper-case hex digits within the size', () => {
    expect(cleanHexInput('ab:cd-EF gh', 2)).toBe('ABCD')
    expect(cleanHexInput('0a 0b')).toBe('0A0B')
    expect(hexDigitCount('ab:cd')).toBe(4)
  })

  it('accepts exactly the size, or whole bytes when there is none', () => {
    expect(isCompleteHex('A'.repeat(32), 16)).toBe(true)
    expect(isCompleteHex('A'.repeat(30), 16)).toBe(false)
    expect(isCompleteHex('ABC')).toBe(false)
    expect(hexPairs('ABCDE')).toBe('AB CD E')
  })
})
