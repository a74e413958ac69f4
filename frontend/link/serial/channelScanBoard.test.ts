import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

import { ChannelScanBoard, emptyChannelScanView } from './channelScanBoard'

describe('ChannelScanBoard', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('merges a burst of results once, keeping the last 96 and the mean per key', () => {
    const view = emptyChannelScanView()
    const board = new ChannelScanBoard(view)
    board.take({ frameType: 'result', channel: 3, sf: 7, rssiAvg: -80 })
    board.take({ frameType: 'result', channel: 3, sf: 7, rssiAvg: -91 })
    for (let index = 0; index < 98; index += 1) board.take({ frameType: 'result', channel: 9, sf: 12, rssiAvg: -index })
    expect(view.channelScanResults).toEqual([])
    vi.advanceTimersByTime(80)
    expect(view.channelScanResults).toHaveLength(96)
    expect(view.channelScanHistory['3-7'].rssiAvg).toBe(-85)
    expect(view.channelScanLatest['3-7'].rssiAvg).toBe(-91)
    expect(view.channelScanRunning).toBe(true)
  })

  it('follows status and error reports, and forgets everything on reset', () => {
    const view = emptyChannelScanView()
    const board = new ChannelScanBoard(view)
    board.take({ frameType: 'status', state: 0 })
    expect(view.channelScanRunning).toBe(false)
    board.take({ frameType: 'error', error: 1 })
    expect([view.channelScanError, view.channelScanRunning]).toEqual([1, true])
    board.take({ frameType: 'result', channel: 1, sf: 7, rssiAvg: -50 })
    board.reset()
    vi.advanceTimersByTime(80)
    expect(view.channelScanResults).toEqual([])
    expect(view.channelScanError).toBeNull()
  })

  it('keeps a stopped scan stopped when results measured before the stop arrive late', () => {
    const view = emptyChannelScanView()
    const board = new ChannelScanBoard(view)
    board.markStarted()
    board.take({ frameType: 'result', channel: 1, sf: 7, rssiAvg: -90 })
    board.markStopped()
    view.channelScanRunning = false
    board.take({ frameType: 'result', channel: 2, sf: 7, rssiAvg: -91 })
    vi.advanceTimersByTime(80)
    expect(view.channelScanRunning).toBe(false)
    expect(Object.keys(view.channelScanLatest)).toEqual(['1-7', '2-7'])
    board.take({ frameType: 'status', state: 1 })
    board.take({ frameType: 'result', channel: 3, sf: 7, rssiAvg: -92 })
    expect(view.channelScanRunning).toBe(true)
  })
})
