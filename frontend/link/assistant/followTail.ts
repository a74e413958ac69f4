// Keeps a growing log scrolled to its end without fighting the user: a burst of new records
// gives one scroll, 35 ms after the last of them; a viewer just shown scrolls after 100 ms;
// while the pointer rests on the list nothing scrolls by itself.

export const FOLLOW_AFTER_GROWTH_MS = 35
export const FOLLOW_AFTER_SHOWN_MS = 100

export class FollowTail {
  private timer: ReturnType<typeof setTimeout> | undefined
  private pointerInside = false

  constructor(
    private readonly scrollToEnd: () => void,
    private readonly isEnabled: () => boolean,
    private readonly timing = { afterGrowthMs: FOLLOW_AFTER_GROWTH_MS, afterShownMs: FOLLOW_AFTER_SHOWN_MS },
  ) {}

  grown(): void {
    this.schedule(this.timing.afterGrowthMs)
  }

  shown(): void {
    this.schedule(this.timing.afterShownMs)
  }

  pointerEntered(): void {
    this.pointerInside = true
  }

  pointerLeft(): void {
    this.pointerInside = false
  }

  stop(): void {
    clearTimeout(this.timer)
    this.timer = undefined
  }

  private schedule(delayMs: number): void {
    this.stop()
    this.timer = setTimeout(() => {
      this.timer = undefined
      if (this.isEnabled() && !this.pointerInside) this.scrollToEnd()
    }, delayMs)
  }
}
