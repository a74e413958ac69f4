import { describe, expect, it } from 'vitest'
import { ManualClock } from '../../shell/testing/manualClock'
import { DeviceOnlineTracker, onlineWindowMs } from './deviceOnline'

describe('device online window', () => {
  it.each([
    [0, 43000],
    [5000, 13000],
    [1000, 5000],
    [60000, 90000],
  ])('heartbeat %i ms gives %i ms', (heartbeat, window) => expect(onlineWindowMs(heartbeat)).toBe(window))

  it('goes offline after the window of silence, never while busy', () => {
    const clock = new ManualClock(1000)
    const tracker = new DeviceOnlineTracker(clock)
    tracker.linkChanged(true, true)
    expect(tracker.online).toBe(true)
    clock.advance(42_999)
    expect(tracker.online).toBe(true)
    clock.advance(1)
    expect(tracker.online).toBe(false)
    tracker.touch()
    tracker.busyChanged(true)
    clock.advance(200_000)
    expect(tracker.online).toBe(true)
    tracker.busyChanged(false)
    clock.advance(1)
    expect(tracker.online).toBe(false)
  })

  it('drops at once when the link goes', () => {
    const tracker = new DeviceOnlineTracker(new ManualClock(1000))
    tracker.linkChanged(true, true)
    tracker.linkChanged(false, true)
    expect(tracker.online).toBe(false)
  })
})
