// Whether the device on a page counts as online: true while parameter updates keep arriving
// within a window sized from the heartbeat period, always while a task runs, never without link.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue'

export const DEFAULT_ONLINE_HEARTBEAT_MS = 20000

export function onlineWindowMs(heartbeatMs: unknown): number {
  const period = typeof heartbeatMs === 'number' && Number.isFinite(heartbeatMs) && heartbeatMs > 0 ? heartbeatMs : DEFAULT_ONLINE_HEARTBEAT_MS
  return Math.min(90000, Math.max(5000, 2 * period + 3000))
}

export interface OnlineClock {
  now(): number
  setTimeout(callback: () => void, ms: number): unknown
  clearTimeout(handle: unknown): void
}

const browserClock: OnlineClock = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
}

/** The online flag's rules without Vue: the page feeds it the link, busy and update events. */
export class DeviceOnlineTracker {
  online = false
  private lastSeen = 0
  private timer: unknown = null
  connected = false
  busy = false
  windowMs = onlineWindowMs(0)

  constructor(
    private readonly clock: OnlineClock = browserClock,
    private readonly onChange: (online: boolean) => void = () => {},
  ) {}

  private set(online: boolean): void {
    if (this.online === online) return
    this.online = online
    this.onChange(online)
  }

  cancel(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer)
    this.timer = null
  }

  touch(): void {
    if (!this.connected) return
    this.lastSeen = this.clock.now()
    this.set(true)
    this.schedule()
  }

  schedule(): void {
    this.cancel()
    if (!this.connected || this.lastSeen === 0) return this.set(false)
    if (this.busy) return this.set(true)
    const left = Math.max(0, this.windowMs - (this.clock.now() - this.lastSeen))
    this.timer = this.clock.setTimeout(() => {
      this.timer = null
      const expired = this.clock.now() - this.lastSeen >= this.windowMs
      this.set(!expired && this.connected)
      if (this.online) this.schedule()
    }, left)
  }

  linkChanged(connected: boolean, hasTree: boolean): void {
    this.connected = connected
    if (connected) {
      if (hasTree) this.touch()
      return
    }
    this.cancel()
    this.lastSeen = 0
    this.set(false)
  }

  busyChanged(busy: boolean): void {
    this.busy = busy
    if (busy) {
      this.cancel()
      if (this.connected && this.lastSeen !== 0) this.set(true)
    } else if (this.online) {
      this.schedule()
    }
  }

  windowChanged(windowMs: number): void {
    this.windowMs = windowMs
    if (this.online) this.schedule()
  }
}

export function useDeviceOnline(inputs: {
  transportConnected: Ref<boolean>
  protocolParam: Ref<unknown>
  heartbeatMs: Ref<number>
  busy?: Ref<boolean>
}): Ref<boolean> {
  const online = ref(false)
  const tracker = new DeviceOnlineTracker(browserClock, (value) => (online.value = value))
  tracker.windowMs = onlineWindowMs(inputs.heartbeatMs.value)
  tracker.busy = Boolean(inputs.busy?.value)
  watch(inputs.transportConnected, (connected) => tracker.linkChanged(connected, inputs.protocolParam.value != null), { immediate: true })
  // The stores replace their tree whole at every change, so the replacement is the change.
  watch(inputs.protocolParam, () => tracker.touch())
  watch(inputs.heartbeatMs, (ms) => tracker.windowChanged(onlineWindowMs(ms)))
  if (inputs.busy) watch(inputs.busy, (busy) => tracker.busyChanged(busy))
  onBeforeUnmount(() => tracker.cancel())
  return online
}
