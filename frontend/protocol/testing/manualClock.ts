// A clock that moves only when a test moves it, to show that the engine keeps to the clock it
// is given (no timer of its own reaches the page's timers).
import type { ProtocolClock, TimerHandle } from '../clock'

interface Timer {
  id: number
  due: number
  every?: number
  callback: () => void
}

const settleMicrotasks = () => new Promise<void>((resolve) => setImmediate(resolve))

export class ManualClock implements ProtocolClock {
  private time = 1_000_000
  private nextId = 1
  private timers: Timer[] = []

  now(): number {
    return this.time
  }

  setTimeout(callback: () => void, ms: number): TimerHandle {
    return this.add(callback, ms)
  }

  setInterval(callback: () => void, ms: number): TimerHandle {
    return this.add(callback, ms, ms)
  }

  clearTimeout(handle: TimerHandle): void {
    this.timers = this.timers.filter((timer) => timer.id !== handle)
  }

  clearInterval(handle: TimerHandle): void {
    this.clearTimeout(handle)
  }

  /** Moves time on by `ms`, running each timer when it falls due and letting promises settle. */
  async advance(ms: number): Promise<void> {
    const target = this.time + ms
    await settleMicrotasks()
    for (;;) {
      const next = this.timers.filter((timer) => timer.due <= target).sort((a, b) => a.due - b.due || a.id - b.id)[0]
      if (next === undefined) break
      this.time = next.due
      if (next.every === undefined) this.clearTimeout(next.id)
      else next.due += next.every
      next.callback()
      await settleMicrotasks()
    }
    this.time = target
  }

  private add(callback: () => void, ms: number, every?: number): number {
    const id = this.nextId
    this.nextId += 1
    this.timers.push({ id, due: this.time + Math.max(0, ms), every, callback })
    return id
  }
}
