import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

import { FollowTail } from './followTail'

describe('FollowTail', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  function follower(enabled = true) {
    const scrollToEnd = vi.fn()
    return { scrollToEnd, tail: new FollowTail(scrollToEnd, () => enabled) }
  }

  it('scrolls once, 35 ms after the last growth of a burst', () => {
    const { scrollToEnd, tail } = follower()
    tail.grown()
    vi.advanceTimersByTime(30)
    tail.grown()
    vi.advanceTimersByTime(34)
    expect(scrollToEnd).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(scrollToEnd).toHaveBeenCalledTimes(1)
  })

  it('scrolls 100 ms after being shown', () => {
    const { scrollToEnd, tail } = follower()
    tail.shown()
    vi.advanceTimersByTime(99)
    expect(scrollToEnd).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(scrollToEnd).toHaveBeenCalledTimes(1)
  })

  it('holds still while the pointer rests on the list, and follows again once it leaves', () => {
    const { scrollToEnd, tail } = follower()
    tail.pointerEntered()
    tail.grown()
    vi.advanceTimersByTime(100)
    expect(scrollToEnd).not.toHaveBeenCalled()
    tail.pointerLeft()
    tail.grown()
    vi.advanceTimersByTime(35)
    expect(scrollToEnd).toHaveBeenCalledTimes(1)
  })

  it('does nothing while following is off', () => {
    const { scrollToEnd, tail } = follower(false)
    tail.grown()
    vi.advanceTimersByTime(100)
    expect(scrollToEnd).not.toHaveBeenCalled()
  })
})
