// The freshness text of the live-data panels: a countdown to the device's next heartbeat when it
// has announced one, else the age of its last live packet; "--" when there is nothing to tell.

export type NextHeartbeatStatus = 'unknown' | 'disabled' | 'scheduled'

export interface FreshnessInput {
  now: number
  lastHeartbeatTs: number | null | undefined
  nextHeartbeatAt: number | null | undefined
  nextHeartbeatStatus: NextHeartbeatStatus | string | null | undefined
  translate: (key: string) => string
}

export const FRESHNESS_TICK_MS = 1000

export function freshnessText({ now, lastHeartbeatTs, nextHeartbeatAt, nextHeartbeatStatus, translate }: FreshnessInput): string {
  if (nextHeartbeatStatus === 'disabled') return translate('desktop.rtu.live_packet_heartbeat_disabled')
  if (typeof nextHeartbeatAt === 'number' && nextHeartbeatAt > now) return `${Math.ceil((nextHeartbeatAt - now) / 1000)}s`
  if (nextHeartbeatStatus === 'unknown' || nextHeartbeatStatus === undefined || nextHeartbeatStatus === null) return '--'
  if (!lastHeartbeatTs) return '--'
  // A clock that stepped back makes the last packet look newer than now: it is then 0 s old.
  const seconds = Math.max(0, Math.floor((now - lastHeartbeatTs) / 1000))
  if (seconds < 60) return `${seconds}s`
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`
  return `${Math.floor(seconds / 3600)}h`
}
