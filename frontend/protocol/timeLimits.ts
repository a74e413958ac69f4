// How long one try waits for its reply: the time both frames take on the wire at the link's
// speed, plus the device's processing, a guard and the link's own latency, held within the
// bounds of the request's kind.
import { isRtuCommand } from './commands'
import { estimateCommandReplyBytes, getEffectiveCommand, type OutgoingFrame } from './batching'

export type TimeoutKind = 'wake' | 'identity' | 'read' | 'write' | 'heartbeat'

export interface TimeoutProfile {
  processingMs: number
  guardMs: number
  minMs: number
  maxMs: number
}

export const TIMEOUT_PROFILES: Readonly<Record<TimeoutKind, TimeoutProfile>> = {
  wake: { processingMs: 220, guardMs: 80, minMs: 500, maxMs: 1500 },
  identity: { processingMs: 140, guardMs: 70, minMs: 300, maxMs: 1200 },
  read: { processingMs: 180, guardMs: 80, minMs: 360, maxMs: 1600 },
  write: { processingMs: 200, guardMs: 90, minMs: 420, maxMs: 1800 },
  heartbeat: { processingMs: 200, guardMs: 50, minMs: 220, maxMs: 1200 },
}

/** An RTU instruction alone takes the device longer to answer. */
const RTU_EXTRA = { processingMs: 120, guardMs: 30 }
const BLUETOOTH_MARGIN_MS = 90
const SERIAL_MARGIN_MS = 25
const DEFAULT_BAUD = 115200
const MIN_BAUD = 1200
const BITS_PER_BYTE = 10

/** What the time limits need to know of the link. */
export interface LinkSpeed {
  transportKind?: string
  currentBaudRate?: number | null
  linkBaudRate?: number | null
}

function positive(value: number | null | undefined): number | undefined {
  return typeof value === 'number' && value > 0 ? value : undefined
}

export function linkBaud(link: LinkSpeed): number {
  return Math.max(MIN_BAUD, positive(link.currentBaudRate) ?? positive(link.linkBaudRate) ?? DEFAULT_BAUD)
}

const linkMarginMs = (link: LinkSpeed) => (link.transportKind === 'bluetooth' ? BLUETOOTH_MARGIN_MS : SERIAL_MARGIN_MS)

/** How long one frame of this many bytes may take to follow the one before it: its time on the wire and the link's latency. */
export function frameFollowMs(frameBytes: number, link: LinkSpeed): number {
  return Math.ceil((frameBytes * BITS_PER_BYTE * 1000) / linkBaud(link)) + linkMarginMs(link)
}

export function getCommonTimeoutMs(frame: OutgoingFrame, kind: TimeoutKind, link: LinkSpeed): number {
  const profile = TIMEOUT_PROFILES[kind]
  const margin = linkMarginMs(link)
  let { processingMs, guardMs } = profile
  const only = frame.commands.length === 1 ? frame.commands[0] : undefined
  if ((kind === 'read' || kind === 'write') && only !== undefined && isRtuCommand(getEffectiveCommand(only))) {
    processingMs += RTU_EXTRA.processingMs
    guardMs += RTU_EXTRA.guardMs
  }
  const wireBytes = frame.buff.length + estimateCommandReplyBytes(frame.commands)
  const wireMs = (wireBytes * BITS_PER_BYTE * 1000) / linkBaud(link)
  const limit = Math.ceil(wireMs + processingMs + guardMs + margin)
  return Math.min(profile.maxMs, Math.max(profile.minMs, limit))
}

export const SENSOR_REALTIME_MIN_MS = 4000
const SENSOR_REALTIME_MARGIN_MS = 800

/** A live sensor read waits for the external sensor to power up and settle first. */
export function getSensorRealtimeTimeoutMs(uart: { power_wait_time?: unknown; wait_delay?: unknown } | null | undefined): number {
  const nonNegative = (value: unknown) => {
    const number = Number(value)
    return Number.isFinite(number) && number > 0 ? number : 0
  }
  return Math.max(SENSOR_REALTIME_MIN_MS, nonNegative(uart?.power_wait_time) + nonNegative(uart?.wait_delay) + SENSOR_REALTIME_MARGIN_MS)
}
