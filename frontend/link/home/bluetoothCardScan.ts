// When the Bluetooth card starts a search by itself: after a short delay that depends on what
// happened (the card shown, a link ended, a failed connect, its own disconnect), and only while
// the card is visible and the store is idle, checked when the start is planned and again when it
// is due. At most one start is pending; a new plan replaces it.

export const CARD_SCAN_DELAYS_MS = {
  default: 160,
  mounted: 80,
  shown: 100,
  connectionEnded: 260,
  connectFailed: 320,
  ownDisconnect: 420,
} as const

export const CARD_SCAN_SECONDS = 10

export interface CardScanConditions {
  enabled: () => boolean
  visible: () => boolean
  storeIdle: () => boolean
  start: () => void
}

export class CardScanStarter {
  private pending: ReturnType<typeof setTimeout> | null = null

  constructor(private readonly conditions: CardScanConditions) {}

  private allowed(): boolean {
    const { enabled, visible, storeIdle } = this.conditions
    return enabled() && visible() && storeIdle()
  }

  plan(delayMs: number = CARD_SCAN_DELAYS_MS.default): void {
    this.cancel()
    if (!this.allowed()) return
    this.pending = setTimeout(() => {
      this.pending = null
      if (this.allowed()) this.conditions.start()
    }, delayMs)
  }

  cancel(): void {
    if (this.pending !== null) clearTimeout(this.pending)
    this.pending = null
  }
}
