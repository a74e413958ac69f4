// A clock and timers that move only when a test says so: due timers fire in time order, and the
// clock stands at each one's time while it runs.
export class ManualClock {
  private timers: { at: number; callback: () => void; id: number }[] = []
  private next = 1

  constructor(public time = 0) {}

  now = () => this.time

  setTimeout = (callback: () => void, ms: number) => {
    const id = this.next++
    this.timers.push({ at: this.time + ms, callback, id })
    return id
  }

  clearTimeout = (id: unknown) => {
    this.timers = this.timers.filter((t) => t.id !== id)
  }

  /** Runs every timer that falls due within `ms`, then stands at the end of it. */
  advance(ms: number): void {
    const end = this.time + ms
    while (this.fireNextDue(end));
    this.time = end
  }

  /** As `advance`, but lets the promises each timer started settle before the next one fires. */
  async advanceSettling(ms: number): Promise<void> {
    const end = this.time + ms
    while (this.fireNextDue(end)) await new Promise((resolve) => setTimeout(resolve, 0))
    this.time = end
  }

  private fireNextDue(end: number): boolean {
    const due = this.timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0]
    if (!due) return false
    this.timers = this.timers.filter((t) => t !== due)
    this.time = due.at
    due.callback()
    return true
  }
}
