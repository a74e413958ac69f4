// The device sessions that can read a device's lifecycle counters: the serial store and the
// Bluetooth store register here when they are created, the serial one first. Until a store
// is part of the build, no device counts as connected.
import { shallowReactive } from 'vue'

import type { LifecycleStats } from '../protocol/deviceReports'

export type { LifecycleStats }

export interface LifecycleSession {
  /** Read reactively: true while the session's link is open. */
  isConnected(): boolean
  /** The device's record, or none when the device gave no statistics. */
  lifecycleStatistics(clear?: boolean): Promise<LifecycleStats | null | undefined>
}

const sessions = shallowReactive<LifecycleSession[]>([])

export function registerLifecycleSession(session: LifecycleSession): void {
  sessions.push(session)
}

/** The first connected session in registration order, the serial store before Bluetooth. */
export function connectedLifecycleSession(): LifecycleSession | undefined {
  return sessions.find((session) => session.isConnected())
}

/** Shown fields in order: durations (seconds) are marked. */
export const LIFECYCLE_FIELDS: ReadonlyArray<{ name: keyof LifecycleStats; duration?: true }> = [
  { name: 'txCount' },
  { name: 'txTimeoutCount' },
  { name: 'rxCount' },
  { name: 'joinAttemptCount' },
  { name: 'joinSuccessCount' },
  { name: 'activeTimeS', duration: true },
  { name: 'lowPowerTimeS', duration: true },
  { name: 'hardwareResetCount' },
  { name: 'softwareResetCount' },
  { name: 'watchdogResetCount' },
  { name: 'factoryResetCount' },
  { name: 'clearCount' },
]

/** 90061 -> "90061s (1d 1h 1m 1s)". */
export function formatDuration(seconds: number): string {
  const days = Math.floor(seconds / 86400)
  const hours = Math.floor((seconds % 86400) / 3600)
  const minutes = Math.floor((seconds % 3600) / 60)
  return `${seconds}s (${days}d ${hours}h ${minutes}m ${seconds % 60}s)`
}
