import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { LOG_STORE_MAX_ENTRIES, logTimeText, useLogStore } from './logStore'

beforeEach(() => setActivePinia(createPinia()))

describe('log store', () => {
  it('keeps the newest first and drops exactly the oldest past the bound', () => {
    const store = useLogStore()
    for (let n = 0; n <= LOG_STORE_MAX_ENTRIES; n++) store.info(`line ${n}`)
    expect(store.entries).toHaveLength(LOG_STORE_MAX_ENTRIES)
    expect(store.entries[0]!.message).toBe(`line ${LOG_STORE_MAX_ENTRIES}`)
    expect(store.entries.at(-1)!.message).toBe('line 1')
  })

  it('stamps every entry and keeps the frame fields of rx and tx', () => {
    const store = useLogStore()
    store.addLog({ type: 'warn', message: 'w', time: 'ignored' })
    store.tx('send', '0a0b', 'WakeOrGetConfig')
    store.rx('recv', 'FRAME: 0A | DATA: 0B')
    expect(store.entries.map((entry) => entry.type)).toEqual(['rx', 'tx', 'warn'])
    expect(store.entries[1]).toMatchObject({ message: 'send', data: '0a0b', commandName: 'WakeOrGetConfig' })
    expect(store.entries[2]!.time).toMatch(/^\d\d:\d\d:\d\d\.\d{3}$/)
    store.clear()
    expect(store.entries).toEqual([])
  })

  it.each([
    { date: new Date(2024, 0, 1, 0, 5, 3, 7), text: '00:05:03.007' },
    { date: new Date(2024, 0, 1, 23, 59, 59, 999), text: '23:59:59.999' },
  ])('writes the time of day as $text', ({ date, text }) => {
    expect(logTimeText(date)).toBe(text)
  })
})
