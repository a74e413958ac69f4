import { describe, expect, it } from 'vitest'
import { DeviceOnlineTracker, onlineWindowMs, type OnlineClock } from './deviceOnline'

class ManualClock implements OnlineClock {
  time = 1000
  private timers: { at: number; callback: () => void; id: number }[] = []
  private next = 1
  now = () => this.time
  setTimeout = (callback: () => void, ms: number) => {
    const id = this.next++
    this.timers.push({ at: this.time + ms, callback, id })
    return id
  }
  clearTimeout = (id: unknown) => {
    this.timers = this.timers.filter((t) => t.id !== id)
  }
  advance(ms: number) {
    const end = this.time + ms
    for (;;) {
      const due = this.timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0]
      if (!due) break
      this.timers = this.timers.filter((t) => t !== due)
      this.time = due.at
      due.callback()
    }
    this.time = end
  }
}

describe('device online window', () => {
  it.each([
    [0, 43000],
    [5000, 13000],
    [1000, 5000],
    [60000, 90000],
  ])('heartbeat %i ms gives %i ms', (heartbeat, window) => expect(onlineWindowMs(heartbeat)).toBe(window))

  it('goes offline after the window of silence, never while busy', () => {
    const clock = new ManualClock()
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
    const tracker = new DeviceOnlineTracker(new ManualClock())
    tracker.linkChanged(true, true)
    tracker.linkChanged(false, true)
    expect(tracker.online).toBe(false)
  })
})
