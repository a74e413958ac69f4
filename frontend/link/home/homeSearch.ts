// The home dashboard's automatic serial search: one pending search at a time under a token that
// every cancellation raises, a first search when the page is shown, a search over new ports, and
// one retry over all ports when a search found nothing. A hidden page starts no search.
import type { AutoDetectCandidate } from '../transportApi'

export interface HomeSearchStore {
  ports: string[]
  serialCfg: { port: string }
  connected: boolean
  connecting: boolean
  autoDetecting: boolean
  autoDetectCandidates: AutoDetectCandidate[]
  loadPorts(t?: (key: string) => string): Promise<void>
  startAutoDetect(options: { ports?: string[]; bauds?: number[]; silent?: boolean }): Promise<void>
  clearAutoDetectCandidates(): void
  startPortWatcher(): void
  stopPortWatcher(): void
}

export interface HomeSearchTiming {
  defaultDelayMs: number
  afterRestartDelayMs: number
  newPortDelayMs: number
  emptyRetryDelayMs: number
}

export const HOME_SEARCH_TIMING: HomeSearchTiming = {
  defaultDelayMs: 350,
  afterRestartDelayMs: 1000,
  newPortDelayMs: 800,
  emptyRetryDelayMs: 1500,
}

export interface SearchTimers {
  setTimeout(callback: () => void, ms: number): unknown
  clearTimeout(handle: unknown): void
}

const browserTimers: SearchTimers = {
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
}

/** The port names without empty ones, the store's current port first. */
export function currentPortFirst(ports: readonly string[], current: string): string[] {
  const names = ports.filter((name) => name)
  return names.includes(current) ? [current, ...names.filter((name) => name !== current)] : names
}

export class HomeSearch {
  active = false
  token = 0
  knownPorts: string[] = []
  private pending: unknown = null
  /** Raised when the page is hidden, so an activation still reloading ports then gives up. */
  private shown = 0

  constructor(
    private readonly store: HomeSearchStore,
    private readonly timers: SearchTimers = browserTimers,
    private readonly timing: HomeSearchTiming = HOME_SEARCH_TIMING,
  ) {}

  cancelPending(): number {
    if (this.pending !== null) this.timers.clearTimeout(this.pending)
    this.pending = null
    this.token += 1
    return this.token
  }

  schedule(options: { ports?: string[]; delayMs?: number; retryOnEmpty?: boolean } = {}): void {
    const token = this.cancelPending()
    this.pending = this.timers.setTimeout(() => {
      this.pending = null
      void this.run(token, options.ports, options.retryOnEmpty ?? false)
    }, options.delayMs ?? this.timing.defaultDelayMs)
  }

  private idle(): boolean {
    return !this.store.connected && !this.store.connecting && !this.store.autoDetecting
  }

  private async run(token: number, ports: string[] | undefined, retryOnEmpty: boolean): Promise<void> {
    if (token !== this.token || !this.active) return
    const list = currentPortFirst(ports ?? this.store.ports, this.store.serialCfg.port)
    if (list.length === 0 || !this.idle()) return
    await this.store.startAutoDetect({ ports: list, silent: true })
    if (!retryOnEmpty || token !== this.token || this.store.connected || this.store.autoDetecting) return
    if (this.store.autoDetectCandidates.length > 0) return
    await this.store.loadPorts()
    const all = currentPortFirst(this.store.ports, this.store.serialCfg.port)
    if (token === this.token && all.length > 0) this.schedule({ ports: all, delayMs: this.timing.emptyRetryDelayMs })
  }

  /** The page is shown: re-read the ports and search them after the delay that fits. */
  async activate(afterRestart: boolean): Promise<void> {
    const shown = ++this.shown
    this.cancelPending()
    if (afterRestart) this.store.clearAutoDetectCandidates()
    this.active = false
    await this.store.loadPorts().catch(() => {})
    if (shown !== this.shown) return
    this.knownPorts = [...this.store.ports]
    this.active = true
    this.schedule(
      afterRestart ? { delayMs: this.timing.afterRestartDelayMs, retryOnEmpty: true } : { delayMs: this.timing.defaultDelayMs },
    )
    this.store.startPortWatcher()
  }

  /** The page is hidden: nothing searches until it is shown again. */
  deactivate(): void {
    this.shown += 1
    this.active = false
    this.cancelPending()
    this.store.stopPortWatcher()
  }

  unmount(): void {
    this.shown += 1
    this.active = false
    this.knownPorts = []
    this.cancelPending()
    this.store.stopPortWatcher()
  }

  /** A new port list: search only the ports that appeared. */
  portsChanged(list: readonly string[]): void {
    if (!this.active) {
      this.knownPorts = [...list]
      return
    }
    const added = list.filter((name) => name && !this.knownPorts.includes(name))
    this.knownPorts = [...list]
    if (added.length > 0) this.schedule({ ports: added, delayMs: this.timing.newPortDelayMs, retryOnEmpty: true })
  }
}
