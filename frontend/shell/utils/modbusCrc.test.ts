import { describe, expect, it } from 'vitest'

import { modbusCrc16 } from './modbusCrc'

describe('modbusCrc16', () => {
  it.each([
    ['01 03 00 00 00 01', '010300000001840A'],
    ['313233343536373839', '313233343536373839374B'],
    ['11 03 00 6b 00 03', '1103006B00037687'],
    ['', 'FFFF'],
  ])('%j gets its CRC low byte first', (input, expected) => {
    expect(modbusCrc16(input)).toBe(expected)
  })

  it.each(['01 0', '0G 00', 'xyz!'])('leaves %j, which is not whole bytes of hex, unchanged', (input) => {
    expect(modbusCrc16(input)).toBe(input)
  })
})
