import { describe, expect, it } from 'vitest'

import { appendLogRecord, emptySerialLog, savedLogText } from './serialLog'

describe('serial log', () => {
  it('drops the oldest records beyond its capacity, counts them, and says so in a saved log', () => {
    const log = emptySerialLog()
    for (let index = 0; index < 25; index += 1) appendLogRecord(log, { direction: 'rx', hex: '41', time: 't' }, 10)
    expect(log.records.length).toBeGreaterThanOrEqual(10)
    expect(log.records.length + log.dropped).toBe(25)
    expect(log.records.at(-1)?.id).toBe(25)
    expect(log.records.map((record) => record.id)).toEqual(Array.from({ length: log.records.length }, (_, i) => 26 - log.records.length + i))
    const saved = savedLogText(log).split('\n')
    expect(saved[0]).toBe(`[${log.dropped} earlier records were dropped from the session log]`)
    expect(saved[1]).toBe('[t] [RX] A')
  })

  it('spaces the hex, shows unprintable bytes as dots, and gives no text for half a byte', () => {
    const log = emptySerialLog()
    expect(appendLogRecord(log, { direction: 'rx', hex: '1b5b33316d4f4b0d0a' })).toMatchObject({
      hex: '1B 5B 33 31 6D 4F 4B 0D 0A',
      ascii: '.[31mOK..',
    })
    expect(appendLogRecord(log, { direction: 'rx', hex: 'ABC' }).ascii).toBe('')
  })
})
