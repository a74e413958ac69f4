import { describe, expect, it } from 'vitest'

import { linkStatusText, visibleText } from './logRows'

describe('linkStatusText', () => {
  it.each([
    [{ port: '/dev/ttyUSB0', baud: 115200, data_bits: 8, stop_bits: 1, parity_bits: 0 }, 'Connected · /dev/ttyUSB0 · 115200 / 8N1'],
    [{ port: 'COM3', baud: 9600, data_bits: 7, stop_bits: 2, parity_bits: 2 }, 'Connected · COM3 · 9600 / 7E2'],
    [{ port: 'COM3', baud: 0, data_bits: 0, stop_bits: 0, parity_bits: 3 }, 'Connected · COM3 · 115200 / 8N1'],
    [{ port: '   ' }, 'Connected'],
  ])('%j', (settings, text) => {
    expect(linkStatusText('Connected', settings)).toBe(text)
  })
})

describe('visibleText', () => {
  it('shows control characters as dots and keeps line ends and tabs', () => {
    expect(visibleText('\x01\x02ok\t\x1b\r\n')).toBe('..ok\t.\r\n')
  })
})
