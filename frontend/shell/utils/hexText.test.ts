import { describe, expect, it } from 'vitest'
import {
  formatHexPairs,
  hexToPrintableAscii,
  hexToText,
  isHexText,
  textToHex,
  truncateUtf8,
  utf8ByteLength,
} from './hexText'

describe('hex text', () => {
  it.each([
    { text: '', hex: false },
    { text: 'ABC', hex: false },
    { text: '0G', hex: false },
    { text: '0a 1B', hex: true },
    { text: ' 0a\t1B\n', hex: true },
    { text: '   ', hex: false },
  ])('isHexText($text) is $hex', ({ text, hex }) => {
    expect(isHexText(text)).toBe(hex)
  })

  it.each([
    { text: 'abc', pairs: 'AB C' },
    { text: '', pairs: '' },
    { text: ' 0a 1b 2 ', pairs: '0A 1B 2' },
    { text: 'zz', pairs: 'ZZ' },
  ])('formatHexPairs($text) is "$pairs"', ({ text, pairs }) => {
    expect(formatHexPairs(text)).toBe(pairs)
  })

  it.each([
    { hex: '48 69 00', ascii: 'Hi.' },
    { hex: '4', ascii: '' },
    { hex: '', ascii: '' },
    { hex: '7E7F', ascii: '~.' },
    { hex: '4G', ascii: '.' },
    { hex: 'GG41', ascii: '' },
  ])('hexToPrintableAscii($hex) is "$ascii"', ({ hex, ascii }) => {
    expect(hexToPrintableAscii(hex)).toBe(ascii)
  })

  it.each([
    { text: 'é', hex: 'C3A9' },
    { text: 'A中', hex: '41E4B8AD' },
    { text: '', hex: '' },
  ])('textToHex($text) is $hex', ({ text, hex }) => {
    expect(textToHex(text)).toBe(hex)
  })

  it.each([
    { hex: 'E4B8AD', text: '中' },
    { hex: 'FF', text: '\uFFFD' },
    { hex: 'EFBBBF41', text: 'A' },
    { hex: 'GG41', text: '\u0000A' },
    { hex: '414', text: '' },
  ])('hexToText($hex) is $text', ({ hex, text }) => {
    expect(hexToText(hex)).toBe(text)
  })

  it.each([
    { text: undefined, bytes: 0 },
    { text: '', bytes: 0 },
    { text: 'aé中😀', bytes: 1 + 2 + 3 + 4 },
  ])('utf8ByteLength($text) is $bytes', ({ text, bytes }) => {
    expect(utf8ByteLength(text)).toBe(bytes)
  })

  it.each([
    { text: 'ééé', max: 5, result: 'éé' },
    { text: 'ééé', max: 0, result: '' },
    { text: 'ééé', max: -1, result: '' },
    { text: 'a😀b', max: 4, result: 'a' },
    { text: 'a😀b', max: 5, result: 'a😀' },
    { text: '', max: 4, result: '' },
  ])('truncateUtf8($text, $max) is "$result"', ({ text, max, result }) => {
    expect(truncateUtf8(text, max)).toBe(result)
  })
})
