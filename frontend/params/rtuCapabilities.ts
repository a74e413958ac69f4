// The I/O of each RTU model. Analog slots 0 and 1 are current inputs, 2 and 3 voltage inputs;
// the ranges belong to the slot, not to the model.
import { DeviceType, deviceTypeNumber } from './deviceTypes'

export type RtuOutputKind = 'relay' | 'power12v'

export interface RtuCapabilities {
  analogSlots: readonly number[]
  aiSlots: readonly number[]
  avSlots: readonly number[]
  inputSlots: readonly number[]
  outputSlots: readonly number[]
  outputKind: RtuOutputKind
  relayCount: number
  aiCount: number
  avCount: number
  diCount: number
  scriptCount: number
}

const CURRENT_SLOT_LIMIT = 2

export function makeRtuCapabilities(spec: {
  analogSlots: readonly number[]
  inputSlots: readonly number[]
  outputSlots: readonly number[]
  outputKind?: RtuOutputKind
  scriptCount: number
}): RtuCapabilities {
  const aiSlots = spec.analogSlots.filter((slot) => slot < CURRENT_SLOT_LIMIT)
  const avSlots = spec.analogSlots.filter((slot) => slot >= CURRENT_SLOT_LIMIT)
  return {
    analogSlots: spec.analogSlots,
    aiSlots,
    avSlots,
    inputSlots: spec.inputSlots,
    outputSlots: spec.outputSlots,
    outputKind: spec.outputKind ?? 'relay',
    relayCount: spec.outputSlots.length,
    aiCount: aiSlots.length,
    avCount: avSlots.length,
    diCount: spec.inputSlots.length,
    scriptCount: spec.scriptCount,
  }
}

export const RTU_SCRIPT_COUNT = 5

export const RTU_DEFAULT_CAPABILITIES = makeRtuCapabilities({
  analogSlots: [0, 1, 2, 3],
  inputSlots: [0, 1, 2, 3],
  outputSlots: [0, 1, 2, 3],
  outputKind: 'relay',
  scriptCount: RTU_SCRIPT_COUNT,
})

/** One current input, one voltage input, two inputs and two switched 12 V outputs. */
export const RTU_COMPACT_CAPABILITIES = makeRtuCapabilities({
  analogSlots: [0, 2],
  inputSlots: [0, 1],
  outputSlots: [0, 1],
  outputKind: 'power12v',
  scriptCount: RTU_SCRIPT_COUNT,
})

const RTU_CAPABILITIES_BY_TYPE: ReadonlyMap<number, RtuCapabilities> = new Map([
  [DeviceType.RtuKm41, RTU_COMPACT_CAPABILITIES],
  [DeviceType.RtuKm41Pa, RTU_COMPACT_CAPABILITIES],
  [DeviceType.RtuKm42, RTU_DEFAULT_CAPABILITIES],
  [DeviceType.RtuKm43, RTU_DEFAULT_CAPABILITIES],
  [DeviceType.RtuKm44, RTU_DEFAULT_CAPABILITIES],
  [DeviceType.RtuKm44Pa, RTU_DEFAULT_CAPABILITIES],
])

export function getRtuCapabilities(type: unknown): RtuCapabilities {
  return RTU_CAPABILITIES_BY_TYPE.get(deviceTypeNumber(type)) ?? RTU_DEFAULT_CAPABILITIES
}

export function getRtuAnalogCounts(type: unknown): { ai: number; av: number } {
  const capabilities = getRtuCapabilities(type)
  return { ai: capabilities.aiCount, av: capabilities.avCount }
}

function isCapabilities(value: unknown): value is RtuCapabilities {
  return typeof value === 'object' && value !== null && Array.isArray((value as RtuCapabilities).analogSlots)
}

/**
 * The analog slot of the n-th current ("ai") or voltage (any other kind) input, -1 when the
 * model has none. Called as (type or capabilities, kind, n) or as (kind, n) for the default model.
 */
export function rtuAnalogSlot(...args: [unknown, string, number] | [string, number]): number {
  const [source, kind, n] = args.length === 3 ? args : [RTU_DEFAULT_CAPABILITIES, args[0], args[1]]
  const capabilities = isCapabilities(source) ? source : getRtuCapabilities(source)
  const slots = kind === 'ai' ? capabilities.aiSlots : capabilities.avSlots
  return slots[n] ?? -1
}

export interface AnalogRange {
  unit: 'uA' | 'mV'
  min: number
  max: number
}

export const RTU_CURRENT_RANGE: AnalogRange = { unit: 'uA', min: 4000, max: 20000 }
export const RTU_VOLTAGE_RANGE: AnalogRange = { unit: 'mV', min: 0, max: 10000 }

export function isCurrentAnalogSlot(slot: number): boolean {
  return slot >= 0 && slot < RTU_DEFAULT_CAPABILITIES.aiCount
}

export function analogSlotRange(slot: number): AnalogRange {
  return isCurrentAnalogSlot(slot) ? RTU_CURRENT_RANGE : RTU_VOLTAGE_RANGE
}

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value))
}

/** Keeps the upper limit above the lower one, both within the slot's range. */
export function clampAnalogLimits(
  slot: number,
  upper: unknown,
  lower: unknown,
): { upper_limit: number; lower_limit: number } {
  const range = analogSlotRange(slot)
  const upperValue = Number(upper)
  const lowerValue = Number(lower)
  const upper_limit = clamp(
    Number.isFinite(upperValue) ? Math.round(upperValue) : range.max,
    Math.min(range.min + 1, range.max),
    range.max,
  )
  const lower_limit = clamp(
    Number.isFinite(lowerValue) ? Math.round(lowerValue) : range.min,
    range.min,
    Math.max(range.min, upper_limit - 1),
  )
  return { upper_limit, lower_limit }
}
