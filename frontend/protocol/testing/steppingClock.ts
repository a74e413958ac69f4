// A manual clock that knows when its next timer falls due, so a long run jumps from one timer to
// the next instead of creeping in fixed steps, and stops at the very moment an operation ends.
import type { TimerHandle } from '../clock'
import { ManualClock } from './manualClock'

export class SteppingClock extends ManualClock {
  private readonly dues = new Map<TimerHandle, { due: number; every?: number }>()

  override setTimeout(callback: () => void, ms: number): TimerHandle {
    const handle: TimerHandle = super.setTimeout(() => {
      this.dues.delete(handle)
      callback()
    }, ms)
    this.dues.set(handle, { due: this.now() + Math.max(0, ms) })
    return handle
  }

  override setInterval(callback: () => void, ms: number): TimerHandle {
    const handle: TimerHandle = super.setInterval(() => {
      const timer = this.dues.get(handle)
      if (timer !== undefined) timer.due += ms
      callback()
    }, ms)
    this.dues.set(handle, { due: this.now() + Math.max(0, ms), every: ms })
    return handle
  }

  override clearTimeout(handle: TimerHandle): void {
    this.dues.delete(handle)
    super.clearTimeout(handle)
  }

  /** When the next timer falls due; undefined when none is set. */
  nextDue(): number | undefined {
    let next: number | undefined
    for (const { due } of this.dues.values()) next = next === undefined ? due : Math.min(next, due)
    return next
  }

  /**
   * Runs time on, timer by timer, until the promise settles; gives up after `limitMs` of clock
   * time, or at once when no timer is left that could settle it.
   */
  async runUntil<T>(promise: Promise<T>, limitMs: number): Promise<{ value: T } | { error: unknown } | { stuck: string }> {
    let outcome: { value: T } | { error: unknown } | undefined
    promise.then(
      (value) => (outcome = { value }),
      (error: unknown) => (outcome = { error }),
    )
    const deadline = this.now() + limitMs
    await this.advance(0)
    while (outcome === undefined) {
      const next = this.nextDue()
      if (next === undefined) return { stuck: 'no timer is left that could end it' }
      if (next > deadline) return { stuck: `still running after ${limitMs} ms` }
      await this.advance(Math.max(0, next - this.now()))
    }
    return outcome
  }
}
