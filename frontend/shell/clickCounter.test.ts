import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createClickCounter } from './clickCounter'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('version line clicks', () => {
  it.each([
    { name: 'seven clicks 4 s apart', pauses: [4000, 4000, 4000, 4000, 4000, 4000], reached: 1 },
    { name: 'seven quick clicks', pauses: [0, 0, 0, 0, 0, 0], reached: 1 },
    { name: 'six quick clicks, 6 s, one more', pauses: [0, 0, 0, 0, 0, 6000], reached: 0 },
    { name: 'a 5 s pause between two', pauses: [0, 0, 5000, 0, 0, 0], reached: 0 },
    { name: 'fourteen quick clicks', pauses: Array(13).fill(0), reached: 2 },
  ])('$name reach the target $reached times', ({ pauses, reached }) => {
    const onReached = vi.fn()
    const counter = createClickCounter(7, 5000, onReached)
    counter.click()
    for (const pause of pauses) {
      vi.advanceTimersByTime(pause)
      counter.click()
    }
    expect(onReached).toHaveBeenCalledTimes(reached)
  })
})
