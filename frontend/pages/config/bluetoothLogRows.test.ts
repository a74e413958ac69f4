import { describe, expect, it } from 'vitest'
import type { LogEntry } from '../../shell/logStore'
import { isAtEnd, logPayload, logRows } from './bluetoothLogRows'

const entry = (type: LogEntry['type'], message: string, data?: string, commandName?: string): LogEntry => ({
  type,
  message,
  data,
  commandName,
  time: '10:00:00.000',
})

describe('Bluetooth log rows', () => {
  it('lists the oldest entry first with its tag and command', () => {
    const rows = logRows([entry('rx', 'reply', '4F4B', 'version'), entry('info', 'connected')], 'hex')
    expect(rows.map((row) => [row.tag, row.commandName, row.payload])).toEqual([
      ['INFO', '', 'connected'],
      ['RX', 'version', '4F4B'],
    ])
  })

  it.each([
    ['hex data in hex', entry('tx', 'frame', 'AA 4F 00'), 'hex', 'AA 4F 00'],
    ['hex data as text', entry('tx', 'frame', 'AA 4F 4B 00 7E'), 'ascii', '.OK.~'],
    ['data that is no hex, unchanged', entry('rx', 'frame', 'not hex'), 'ascii', 'not hex'],
    ['an entry without data', entry('warn', 'slow answer'), 'ascii', 'slow answer'],
    ['markup as plain text', entry('rx', '<img src=x onerror=alert(1)>'), 'hex', '<img src=x onerror=alert(1)>'],
  ] as const)('shows %s', (_, item, view, payload) => {
    expect(logPayload(item, view)).toBe(payload)
  })

  it.each([
    [952, 500, 1500, true],
    [951, 500, 1500, false],
  ])('at scrollTop %i counts as at the end: %s', (top, height, total, atEnd) => {
    expect(isAtEnd(top, height, total)).toBe(atEnd)
  })
})
