// The home dashboard's view of devices: the key and line format of an auto-detect candidate, the
// route of the private-protocol DTU's own page, and the Bluetooth name rules by which the
// dashboard orders, filters and names the devices it finds.
import { deviceTypeFromBleName } from '../../params/deviceProducts'
import { deviceTypeName } from '../../params/deviceTypes'
import type { AutoDetectCandidate } from '../transportApi'

export function candidateKey(candidate: Partial<AutoDetectCandidate>): string {
  return [candidate.port, candidate.baud, candidate.dataBits ?? 8, candidate.stopBits ?? 1, candidate.parityBits ?? 0, candidate.devEui ?? ''].join('-')
}

const PARITY_LETTERS = ['N', 'O', 'E']

export function lineFormatText(candidate: Partial<AutoDetectCandidate>): string {
  return `${candidate.dataBits ?? 8}${PARITY_LETTERS[candidate.parityBits ?? 0] ?? 'N'}${candidate.stopBits ?? 1}`
}

/** The private-protocol DTU's page; the candidate rules themselves belong to its master. */
export const PRIVATE_PROTOCOL_ROUTE = '/desktop/private-protocol'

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

/** The line under a Bluetooth device's name: its product family when the name tells it, else its address. */
export function bluetoothSubtitle(
  device: { id: string; name?: string | null; address?: string | null },
  remembered: ReadonlyMap<string, string>,
  translate: (key: string) => string,
): string {
  const type = deviceTypeFromBleName(effectiveName(device, remembered))
  const member = deviceTypeName(type)
  return type && member ? translate(`device.device_type.${member}`) : shownAddress(device)
}

export type RssiLevel = 'strong' | 'medium' | 'weak'

export function rssiLevel(rssi: number | null | undefined): RssiLevel {
  const value = typeof rssi === 'number' ? rssi : -120
  if (value >= -70) return 'strong'
  if (value >= -90) return 'medium'
  return 'weak'
}

/** Remembers the known name of every listed device under its id, so a later empty name keeps it. */
export function rememberNames(devices: readonly { id: string; name?: string | null }[], remembered: Map<string, string>): void {
  for (const device of devices) {
    const name = (device.name ?? '').trim()
    if (!isUnknownName(name)) remembered.set(device.id, name)
  }
}

/**
 * The Bluetooth card's list: every device in tier order whose effective name, id, address or
 * one of its services holds the search text (any case), cut to `limit` entries when given.
 */
export function filterBluetoothDevices<T extends { id: string; name?: string | null; address?: string | null; services?: readonly string[] }>(
  devices: readonly T[],
  remembered: ReadonlyMap<string, string>,
  search: string,
  limit?: number | null,
): T[] {
  const text = search.trim().toLowerCase()
  const matches = (device: T) =>
    [effectiveName(device, remembered), device.id, device.address ?? '', ...(device.services ?? [])].some((value) => value.toLowerCase().includes(text))
  const listed = orderByTier(devices, remembered).filter((device) => text === '' || matches(device))
  return limit !== undefined && limit !== null && limit >= 0 ? listed.slice(0, limit) : listed
}
