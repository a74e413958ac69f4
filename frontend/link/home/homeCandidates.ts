// The home dashboard's view of devices: the key and line format of an auto-detect candidate, the
// private-protocol DTU that hands over to its own page, and the Bluetooth name rules by which the
// dashboard orders, filters and names the devices it finds.
import type { AutoDetectCandidate } from '../transportApi'

export function candidateKey(candidate: Partial<AutoDetectCandidate>): string {
  return [candidate.port, candidate.baud, candidate.dataBits ?? 8, candidate.stopBits ?? 1, candidate.parityBits ?? 0, candidate.devEui ?? ''].join('-')
}

const PARITY_LETTERS = ['N', 'O', 'E']

export function lineFormatText(candidate: Partial<AutoDetectCandidate>): string {
  return `${candidate.dataBits ?? 8}${PARITY_LETTERS[candidate.parityBits ?? 0] ?? 'N'}${candidate.stopBits ?? 1}`
}

export const PRIVATE_PROTOCOL_MODEL = 'VORK-DTU'
export const PRIVATE_PROTOCOL_ROUTE = '/desktop/private-protocol'

export interface PrivateProtocolCandidate {
  kind: 'private-protocol'
  port: string
  baud: number
  dataBits: number
  stopBits: number
  parityBits: number
  devEui: string
  deviceType: number | null
  deviceModel: string
}

export function isPrivateProtocolCandidate(candidate: { deviceModel?: unknown } | null | undefined): boolean {
  return !!candidate && String(candidate.deviceModel ?? '').trim().toUpperCase() === PRIVATE_PROTOCOL_MODEL
}

const integer = (value: unknown): number | null => {
  if (value === null || value === undefined || value === '') return null
  const n = Number(value)
  return Number.isInteger(n) ? n : null
}

export function toPrivateProtocolCandidate(candidate: Record<string, unknown> | null | undefined): PrivateProtocolCandidate | null {
  if (!candidate || !isPrivateProtocolCandidate(candidate)) return null
  const port = String(candidate.port ?? '').trim()
  if (!port) return null
  const baud = integer(candidate.baud)
  const dataBits = integer(candidate.dataBits)
  const stopBits = integer(candidate.stopBits)
  const parityBits = integer(candidate.parityBits)
  return {
    kind: 'private-protocol',
    port,
    baud: baud !== null && baud > 0 ? baud : 115200,
    dataBits: dataBits !== null && dataBits >= 5 && dataBits <= 8 ? dataBits : 8,
    stopBits: stopBits === 1 || stopBits === 2 ? stopBits : 1,
    parityBits: parityBits !== null && parityBits >= 0 && parityBits <= 2 ? parityBits : 0,
    devEui: String(candidate.devEui ?? '').trim(),
    deviceType: integer(candidate.deviceType),
    deviceModel: String(candidate.deviceModel ?? '').trim(),
  }
}

export function privateProtocolRouteQuery(candidate: Record<string, unknown> | null | undefined): Record<string, string> {
  const record = toPrivateProtocolCandidate(candidate)
  if (!record) return {}
  return {
    port: record.port,
    baud: String(record.baud),
    dataBits: String(record.dataBits),
    stopBits: String(record.stopBits),
    parityBits: String(record.parityBits),
    devEui: record.devEui,
    deviceType: record.deviceType === null ? '' : String(record.deviceType),
    deviceModel: record.deviceModel,
  }
}

export function privateProtocolCandidateFromQuery(query: Record<string, unknown>): PrivateProtocolCandidate | null {
  const first = (value: unknown): string | undefined => {
    if (Array.isArray(value)) {
      const found = value.find((item) => item !== null && item !== undefined && item !== '')
      return found === undefined ? undefined : String(found)
    }
    return value === null || value === undefined ? undefined : String(value)
  }
  const record: Record<string, unknown> = {}
  for (const key of ['port', 'baud', 'dataBits', 'stopBits', 'parityBits', 'devEui', 'deviceType', 'deviceModel']) {
    const value = first(query[key])
    if (value !== undefined) record[key] = value
  }
  return toPrivateProtocolCandidate(record)
}

// ---- Bluetooth names -------------------------------------------------------------------------

const UNKNOWN_NAMES = new Set(['', 'unknown', 'unknown device', 'unknowndevice'])
const MAKER_NAME_EXACT = /^V-[A-Za-z0-9]{2,3}-[0-9A-F]{8,16}$/i
const MAKER_NAME_INSIDE = /V-[A-Za-z0-9]{2,3}-[0-9A-F]{8,16}/i
const MAKER_NAME_SHORT = /^V-[A-Za-z0-9][A-Za-z0-9_-]{1,}$/i

export function isUnknownName(name: string | null | undefined): boolean {
  return UNKNOWN_NAMES.has((name ?? '').trim().toLowerCase())
}

export function effectiveName(device: { id: string; name?: string | null }, remembered: ReadonlyMap<string, string>): string {
  const own = (device.name ?? '').trim()
  if (!isUnknownName(own)) return own
  return remembered.get(device.id) ?? ''
}

export function bluetoothNameTier(name: string): number {
  if (isUnknownName(name)) return 4
  if (MAKER_NAME_EXACT.test(name)) return 0
  if (MAKER_NAME_INSIDE.test(name)) return 1
  if (name.includes('[') && name.includes(']')) return 2
  return 3
}

export function isMakerName(name: string): boolean {
  const trimmed = name.trim()
  return MAKER_NAME_EXACT.test(trimmed) || MAKER_NAME_INSIDE.test(trimmed) || MAKER_NAME_SHORT.test(trimmed)
}

/** Devices ordered by tier, each tier in the order found. */
export function orderByTier<T extends { id: string; name?: string | null }>(devices: readonly T[], remembered: ReadonlyMap<string, string>): T[] {
  return devices
    .map((device, index) => ({ device, index, tier: bluetoothNameTier(effectiveName(device, remembered)) }))
    .sort((a, b) => a.tier - b.tier || a.index - b.index)
    .map((entry) => entry.device)
}

export function shownAddress(device: { id: string; address?: string | null }): string {
  const address = (device.address ?? '').trim()
  if (!address || /^0+$/.test(address.replace(/[:-]/g, ''))) return device.id || 'N/A'
  return address
}

export type RssiLevel = 'strong' | 'medium' | 'weak'

export function rssiLevel(rssi: number | null | undefined): RssiLevel {
  const value = typeof rssi === 'number' ? rssi : -120
  if (value >= -70) return 'strong'
  if (value >= -90) return 'medium'
  return 'weak'
}
