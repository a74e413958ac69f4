import { beforeEach, describe, expect, it, vi } from 'vitest'
import { handOverToMainWindow, HAND_OVER_DELAYS } from './handOver'
import { invoke } from './bridge'

vi.mock('./bridge', () => ({ invoke: vi.fn() }))
const invokeMock = vi.mocked(invoke)

const FLAG = 'startup_animation_done'

function fakePlatform() {
  return { initHostPlatform: vi.fn(async () => {}) }
}

beforeEach(() => {
  window.localStorage.clear()
  invokeMock.mockReset()
  vi.useFakeTimers()
  return () => vi.useRealTimers()
})

describe('hand-over to the main window', () => {
  it.each([
    { stored: null, firstStart: true },
    { stored: '', firstStart: true },
    { stored: 'true', firstStart: false },
    { stored: 'anything', firstStart: false },
  ])('with the flag $stored waits the delay of a first start: $firstStart', async ({ stored, firstStart }) => {
    if (stored !== null) window.localStorage.setItem(FLAG, stored)
    invokeMock.mockResolvedValue(null)
    const platform = fakePlatform()
    const delay = firstStart ? HAND_OVER_DELAYS.firstStartMs : HAND_OVER_DELAYS.laterStartMs

    const done = handOverToMainWindow(platform)
    await vi.advanceTimersByTimeAsync(delay - 1)
    expect(invokeMock).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    await done

    expect(invokeMock).toHaveBeenCalledWith('window_start', {})
    expect(platform.initHostPlatform).toHaveBeenCalledTimes(1)
    expect(window.localStorage.getItem(FLAG)).toBe(firstStart ? 'true' : stored)
  })

  it('asks the platform only after window_start has answered', async () => {
    let answerWindowStart: (value: unknown) => void = () => {}
    invokeMock.mockReturnValue(new Promise((resolve) => (answerWindowStart = resolve)))
    const platform = fakePlatform()

    const done = handOverToMainWindow(platform, { firstStartMs: 0, laterStartMs: 0 })
    await vi.advanceTimersByTimeAsync(0)
    expect(invokeMock).toHaveBeenCalledTimes(1)
    expect(platform.initHostPlatform).not.toHaveBeenCalled()
    expect(window.localStorage.getItem(FLAG)).toBeNull()

    answerWindowStart(null)
    await done
    expect(platform.initHostPlatform).toHaveBeenCalledTimes(1)
    expect(window.localStorage.getItem(FLAG)).toBe('true')
  })

  it('stops when window_start rejects, so the next start is a first start again', async () => {
    invokeMock.mockRejectedValue('window not found')
    const platform = fakePlatform()

    const done = handOverToMainWindow(platform, { firstStartMs: 0, laterStartMs: 0 })
    const outcome = done.catch((reason: unknown) => reason)
    await vi.advanceTimersByTimeAsync(0)

    expect(await outcome).toBe('window not found')
    expect(platform.initHostPlatform).not.toHaveBeenCalled()
    expect(window.localStorage.getItem(FLAG)).toBeNull()
  })
})
