import { describe, expect, it } from 'vitest'
import { clampOrDefault, readF32BE, readI16BE, readI32BE, readU24BE, readU32BE, writeF32BE, writeI32BE, writeU16BE, writeU24BE, writeU32BE } from './byteFields'
import { bytesToHexText, hexTextToBytes, isPrintableAscii, utf8Decode, utf8Encode } from './textBytes'

describe('byte fields', () => {
  it.each([
    { write: writeU16BE, value: -5, bytes: [0, 0] },
    { write: writeU16BE, value: 70000, bytes: [0x11, 0x70] },
    { write: writeU16BE, value: 'x', bytes: [0, 0] },
    { write: writeU24BE, value: 86400.9, bytes: [0x01, 0x51, 0x80] },
    { write: writeU32BE, value: 2 ** 32 + 1, bytes: [0, 0, 0, 1] },
    { write: writeI32BE, value: -1, bytes: [0xff, 0xff, 0xff, 0xff] },
    { write: writeI32BE, value: -2.7, bytes: [0xff, 0xff, 0xff, 0xfe] },
    { write: writeF32BE, value: 1.5, bytes: [0x3f, 0xc0, 0, 0] },
    { write: writeF32BE, value: 'x', bytes: [0, 0, 0, 0] },
  ])('$write.name($value) is $bytes', ({ write, value, bytes }) => {
    expect(write(value)).toEqual(bytes)
  })

  it('reads big-endian fields', () => {
    expect(readI16BE([0xff, 0xfe], 0)).toBe(-2)
    expect(readU24BE([9, 0x01, 0x51, 0x80], 1)).toBe(86400)
    expect(readU32BE([0xff, 0xff, 0xff, 0xff], 0)).toBe(4294967295)
    expect(readI32BE([0xff, 0xff, 0xff, 0xff], 0)).toBe(-1)
    expect(readF32BE([0x3f, 0xc0, 0, 0], 0)).toBe(1.5)
    expect(readF32BE([1, 0x3f, 0xc0, 0], 1)).toBe(0)
  })

  it.each([
    { value: 'abc', min: 10, max: 86400, fallback: 60, result: 60 },
    { value: 5, min: 10, max: 86400, fallback: 60, result: 10 },
    { value: 99.6, min: 1, max: 86400, fallback: 60, result: 100 },
    { value: null, min: 0, max: 500, fallback: 50, result: 50 },
    { value: '', min: 0, max: 500, fallback: 50, result: 50 },
    { value: ' ', min: 0, max: 500, fallback: 50, result: 50 },
    { value: '0', min: 0, max: 500, fallback: 50, result: 0 },
  ])('clampOrDefault($value) is $result', ({ value, min, max, fallback, result }) => {
    expect(clampOrDefault(value, min, max, fallback)).toBe(result)
  })
})

describe('text bytes', () => {
  it('reads hex text with blanks and refuses odd or non-hex text', () => {
    expect(hexTextToBytes('0a 1B')).toEqual([0x0a, 0x1b])
    expect(() => hexTextToBytes('0a1')).toThrow('Hex string length must be even')
    expect(() => hexTextToBytes('0g')).toThrow('Invalid hex character: 0g')
    expect(bytesToHexText([0xab, 1])).toBe('ab01')
    expect(bytesToHexText([0xab, 1], true)).toBe('AB01')
  })

  it('round-trips characters outside the basic plane as one 4-byte sequence', () => {
    expect(utf8Encode('😀')).toEqual([0xf0, 0x9f, 0x98, 0x80])
    expect(utf8Decode([0xf0, 0x9f, 0x98, 0x80])).toBe('😀')
  })

  it('knows printable ASCII', () => {
    expect(isPrintableAscii([0x41, 0x0d, 0x0a, 0x09])).toBe(true)
    expect(isPrintableAscii([0x41, 0x80])).toBe(false)
  })
})
