import { describe, expect, it } from 'vitest'
import { commitHex, commitNumber, hexInsertFits, hexKeyAllowed, numberDisplayText, parseTypedNumber, spacedHex } from './cardInputRules'

describe('number card', () => {
  it('emits each typed number unclamped and clamps on leaving', () => {
    expect(['1', '13', '130'].map(parseTypedNumber)).toEqual([1, 13, 130])
    expect(commitNumber('130', -30, 125)).toBe(125)
    expect(commitNumber('-40', -30, 125)).toBe(-30)
  })

  it.each(['', '-', '.', '-.', 'abc'])('ignores %j while typing and restores on leaving', (text) => {
    expect(parseTypedNumber(text)).toBeUndefined()
    expect(commitNumber(text, 0, 10)).toBeUndefined()
  })

  it('keeps two decimals', () => {
    expect(parseTypedNumber('12.346')).toBe(12.35)
    expect(numberDisplayText(1.005 * 10)).toBe('10.05')
    expect(numberDisplayText(undefined)).toBe('')
  })
})

describe('hex card', () => {
  it('commits only whole sizes', () => {
    expect(commitHex('0011223344556677', 8)).toEqual({ ok: true, value: '0011223344556677' })
    expect(commitHex('001122334455667', 8)).toEqual({ ok: false, warningKey: 'msg.hex_bytes_exactly', values: { bytes: 8 } })
    expect(commitHex('abc')).toEqual({ ok: false, warningKey: 'msg.hex_must_be_even', values: {} })
    expect(commitHex('ab cd')).toEqual({ ok: true, value: 'ABCD' })
  })

  it('refuses a paste beyond the size', () => {
    expect(hexInsertFits('', '0'.repeat(20), 0, 8)).toBe(false)
    expect(hexInsertFits('00 11', 'zz22', 0, 3)).toBe(true)
  })

  it.each([
    [{ key: 'a' }, true],
    [{ key: 'g' }, false],
    [{ key: 'v', ctrlKey: true }, true],
    [{ key: 'Backspace' }, true],
    [{ key: ' ' }, false],
  ])('key %j passes: %s', (event, allowed) => expect(hexKeyAllowed(event)).toBe(allowed))

  it('shows pairs', () => expect(spacedHex('a1b2c')).toBe('A1 B2 C'))
})
