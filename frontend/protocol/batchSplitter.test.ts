import { describe, expect, it } from 'vitest'
import { splitBatchPayload } from './batchSplitter'
import { Command } from './commands'

function split(payload: number[]) {
  const notices: string[] = []
  const result = splitBatchPayload([payload.length, ...payload], (_level, text) => notices.push(text))
  return { entries: result.entries.map((entry) => [entry.instr, entry.data]), notices, complete: result.payloadComplete }
}

const bytes = (count: number, value = 1) => Array<number>(count).fill(value)

describe('splitting a Batch reply', () => {
  it('takes BaseInfo as 27 bytes when exactly 27 remain', () => {
    const { entries, notices } = split([Command.BaseInfo, ...bytes(27)])
    expect(entries).toEqual([[Command.BaseInfo, bytes(27)]])
    expect(notices).toEqual(['兼容模式: 检测到 BaseInfo(0x07) 长包 (27 bytes)'])
  })

  it('takes BaseInfo as 6 bytes with more entries behind it', () => {
    const { entries } = split([Command.BaseInfo, ...bytes(6), Command.DevType, 0x13, ...bytes(20, 0)])
    expect(entries.map(([instr, data]) => [instr, (data as number[]).length])).toEqual([
      [Command.BaseInfo, 6],
      [Command.DevType, 1],
    ])
  })

  it('sizes script and extended-frequency entries by their length byte', () => {
    const { entries } = split([Command.ItermScript, 3, 1, 0x41, 0x54, Command.ExtendFreq, 0, Command.Sf, 9])
    expect(entries).toEqual([
      [Command.ItermScript, [3, 1, 0x41, 0x54]],
      [Command.ExtendFreq, [0]],
      [Command.Sf, [9]],
    ])
  })

  it('gives a first Test entry every remaining byte', () => {
    expect(split([Command.Test, 1, 2, 3, 4]).entries).toEqual([[Command.Test, [1, 2, 3, 4]]])
  })

  it.each([
    { payload: [Command.Sf, 9, 0x85, 1, 2], notice: 'Unknown command code in batch: 0x85', kept: 1 },
    { payload: [Command.Sf, 9, Command.ItermScript], notice: 'Variable payload missing length byte for 0x30', kept: 1 },
    { payload: [Command.Sf, 9, Command.DevEui, 1, 2], notice: 'Insufficient data for command 0x11. Expected: 8, Remaining: 2', kept: 1 },
  ])('stops at "$notice" and keeps the entries before', ({ payload, notice, kept }) => {
    const result = split(payload)
    expect(result.notices).toEqual([notice])
    expect(result.entries).toHaveLength(kept)
  })

  it('dispatches nothing when the count byte announces more than arrived', () => {
    const notices: string[] = []
    const result = splitBatchPayload([5, Command.Sf, 9], (_level, text) => notices.push(text))
    expect(result.payloadComplete).toBe(false)
    expect(result.entries).toEqual([])
    expect(notices).toEqual(['Batch payload incomplete. Expected: 5, Got: 2'])
  })

  it('warns about an empty Batch', () => {
    const notices: string[] = []
    expect(splitBatchPayload([], (_level, text) => notices.push(text)).entries).toEqual([])
    expect(notices).toEqual(['Empty batch packet data'])
  })
})
