import { describe, expect, it } from 'vitest'
import { build_frame } from './frameCodec'
import { formatHexForLog } from './textBytes'

describe('build_frame', () => {
  it.each([
    { instruction: 0x02, data: [0x03, 0x00], frame: 'CE DE 02 03 00 01 EC ED' },
    { instruction: 0x04, data: [0x01], frame: 'CE DE 04 01 05 EC ED' },
    { instruction: 0x05, data: [], frame: 'CE DE 05 05 EC ED' },
    { instruction: 0x02, data: [0x56, 0x00], frame: 'CE DE 02 56 00 54 EC ED' },
  ])('frames $instruction $data', ({ instruction, data, frame }) => {
    expect(formatHexForLog(build_frame(instruction, data))).toBe(frame)
  })

  it('stores each data value as one byte: modulo 256, fractions dropped, non-numbers as 0', () => {
    expect(build_frame(0x31, [257, 2.9, undefined, -1]).slice(3, 7)).toEqual([1, 2, 0, 255])
  })
})
