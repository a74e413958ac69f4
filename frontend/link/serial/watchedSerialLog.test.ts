import { describe, expect, it } from 'vitest'
import { computed, effect } from 'vue'
import { appendLogRecord } from './serialLog'
import { watchedSerialLog } from './watchedSerialLog'

describe('watched serial log', () => {
  it('keeps reporting new records after its oldest are dropped', () => {
    const log = watchedSerialLog()
    const logs = computed(() => log.records)
    const seen: Array<[number, number]> = []
    effect(() => {
      const records = logs.value
      seen.push([records.length, records.at(-1)?.id ?? 0])
    })
    for (let index = 0; index < 6; index += 1) appendLogRecord(log, { direction: 'rx', hex: '41' }, 3)
    appendLogRecord(log, { direction: 'rx', hex: '42' }, 3)

    expect(log.dropped).toBe(3)
    expect(log.records.map((record) => record.id)).toEqual([4, 5, 6, 7])
    expect(seen.at(-1)).toEqual([4, 7])
  })
})
