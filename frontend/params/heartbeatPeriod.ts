// How often the engine asks a device for live data. RTUs always poll fast; the types in the
// table keep their own period; every other type follows the caller's setting.
import { DeviceType } from './deviceTypes'
import { isRtuType } from './families'

export const FAST_HEARTBEAT_PERIOD_MS = 1000
export const DEFAULT_HEARTBEAT_PERIOD_MS = 5000
const MAX_HEARTBEAT_SECONDS = 40

export const HEARTBEAT_PERIOD_MS_BY_TYPE: Readonly<Partial<Record<DeviceType, number>>> = {
  [DeviceType.Sht3x]: 1000,
  [DeviceType.Soil]: 2000,
  [DeviceType.Ds18b20]: 2000,
  [DeviceType.Bh1750]: 6000,
  [DeviceType.Kyi2c]: 1000,
  [DeviceType.InfraredRect]: 1000,
  [DeviceType.InfraredCircle]: 1000,
  [DeviceType.DoorMagnet]: 1000,
  [DeviceType.WaterLeak]: 1000,
  [DeviceType.Distance]: 5000,
  [DeviceType.Pt100]: 1000,
  [DeviceType.ResidualChlorine]: 5000,
  [DeviceType.Sos]: 1000,
  [DeviceType.SoundLightAlarm]: 1000,
}

export function heartbeatPeriodMs(type: unknown, fallback = DEFAULT_HEARTBEAT_PERIOD_MS): number {
  const code = Number(type || 0)
  if (isRtuType(code)) return FAST_HEARTBEAT_PERIOD_MS
  return HEARTBEAT_PERIOD_MS_BY_TYPE[code as DeviceType] ?? fallback
}

/** A heartbeat setting in whole seconds, 1 to 40; blank or unreadable gives the default. */
export function normalizeHeartbeatSeconds(value: unknown, defaultMs = DEFAULT_HEARTBEAT_PERIOD_MS): number {
  const fallback = Math.round(defaultMs / 1000)
  if (value === null || value === undefined) return fallback
  if (typeof value === 'string' && value.trim() === '') return fallback
  const seconds = Number(value)
  if (!Number.isFinite(seconds)) return fallback
  return Math.min(MAX_HEARTBEAT_SECONDS, Math.max(1, Math.round(seconds)))
}
