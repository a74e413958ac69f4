// Which found device the private-protocol master takes, and how the home dashboard hands it to
// the master's page through the route query (texts only) and the page rebuilds it.

import type { AutoDetectCandidate } from '../transportApi'

export const PRIVATE_PROTOCOL_MODEL = 'VORK-DTU'

export interface PrivateProtocolCandidate {
  port: string
  baud: number
  dataBits: number
  stopBits: number
  parityBits: number
  devEui: string
  deviceType?: number
  deviceModel: string
}

type CandidateLike = Partial<Record<keyof AutoDetectCandidate, unknown>>

function integerOf(value: unknown): number | undefined {
  if (value === undefined || value === null) return undefined
  if (typeof value === 'string' && value.trim() === '') return undefined
  const number = typeof value === 'number' ? value : Number(typeof value === 'string' ? value.trim() : NaN)
  return Number.isInteger(number) ? number : undefined
}

function withinOr(value: unknown, low: number, high: number, fallback: number): number {
  const number = integerOf(value)
  return number !== undefined && number >= low && number <= high ? number : fallback
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

export function isPrivateProtocolCandidate(candidate: CandidateLike | null | undefined): boolean {
  return Boolean(candidate) && trimmed(candidate!.deviceModel).toUpperCase() === PRIVATE_PROTOCOL_MODEL
}

export function toPrivateProtocolCandidate(candidate: CandidateLike | null | undefined): PrivateProtocolCandidate | null {
  if (!candidate || !isPrivateProtocolCandidate(candidate)) return null
  const port = trimmed(candidate.port)
  if (port === '') return null
  const stopBits = integerOf(candidate.stopBits)
  const result: PrivateProtocolCandidate = {
    port,
    baud: withinOr(candidate.baud, 1, Number.MAX_SAFE_INTEGER, 115200),
    dataBits: withinOr(candidate.dataBits, 5, 8, 8),
    stopBits: stopBits === 1 || stopBits === 2 ? stopBits : 1,
    parityBits: withinOr(candidate.parityBits, 0, 2, 0),
    devEui: trimmed(candidate.devEui),
    deviceModel: trimmed(candidate.deviceModel),
  }
  const deviceType = integerOf(candidate.deviceType)
  if (deviceType !== undefined) result.deviceType = deviceType
  return result
}

export type PrivateProtocolRouteQuery = Partial<Record<keyof PrivateProtocolCandidate, string>>

export function privateProtocolRouteQuery(candidate: CandidateLike | null | undefined): PrivateProtocolRouteQuery {
  const chosen = toPrivateProtocolCandidate(candidate)
  if (!chosen) return {}
  const query: PrivateProtocolRouteQuery = {}
  for (const [key, value] of Object.entries(chosen)) {
    if (value !== undefined) query[key as keyof PrivateProtocolCandidate] = String(value)
  }
  return query
}

type QueryValue = string | null | undefined | (string | null | undefined)[]

/** A repeated query key counts with its first value that is neither missing nor empty. */
function firstQueryText(value: QueryValue): string | undefined {
  if (Array.isArray(value)) return value.find((entry): entry is string => typeof entry === 'string' && entry !== '')
  return typeof value === 'string' ? value : undefined
}

export function privateProtocolCandidateFromQuery(query: Record<string, QueryValue> | null | undefined): PrivateProtocolCandidate | null {
  if (!query) return null
  const record: CandidateLike = {}
  for (const key of ['port', 'baud', 'dataBits', 'stopBits', 'parityBits', 'devEui', 'deviceType', 'deviceModel'] as const) {
    const text = firstQueryText(query[key])
    if (text !== undefined) record[key] = text
  }
  return toPrivateProtocolCandidate(record)
}
