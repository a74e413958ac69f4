import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CardScanStarter } from './bluetoothCardScan'

describe('the Bluetooth card starting its own search', () => {
  const state = { enabled: true, visible: true, idle: true }
  const start = vi.fn()
  const starter = new CardScanStarter({ enabled: () => state.enabled, visible: () => state.visible, storeIdle: () => state.idle, start })

  beforeEach(() => {
    vi.useFakeTimers()
    Object.assign(state, { enabled: true, visible: true, idle: true })
    start.mockReset()
  })
  afterEach(() => {
    starter.cancel()
    vi.useRealTimers()
  })

  it('starts once after the delay, a new plan replacing the pending one', () => {
    starter.plan(80)
    vi.advanceTimersByTime(50)
    starter.plan(320)
    vi.advanceTimersByTime(300)
    expect(start).not.toHaveBeenCalled()
    vi.advanceTimersByTime(20)
    expect(start).toHaveBeenCalledTimes(1)
  })

  it.each([
    { when: 'planned', change: 'enabled' },
    { when: 'planned', change: 'visible' },
    { when: 'planned', change: 'idle' },
    { when: 'due', change: 'visible' },
    { when: 'due', change: 'idle' },
  ] as const)('starts nothing when not $change at the time it is $when', ({ when, change }) => {
    if (when === 'planned') state[change] = false
    starter.plan(100)
    if (when === 'due') state[change] = false
    vi.advanceTimersByTime(200)
    expect(start).not.toHaveBeenCalled()
  })

  it('a cancelled start never comes', () => {
    starter.plan(100)
    starter.cancel()
    vi.advanceTimersByTime(200)
    expect(start).not.toHaveBeenCalled()
  })
})
