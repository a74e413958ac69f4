// The RTU's uplink packet, the payload of its heartbeat and of its event reports: type and
// packet-type bytes, then per analog slot an event flag and a 16-bit value, per input and per
// output an event flag and a state byte, then the supply voltage in 16 bits. Which slots are
// present follows the model, so the layout is derived from the model's capabilities.
import { readU16BE } from '../protocol/byteFields'
import { DeviceType } from './deviceTypes'
import { getRtuCapabilities } from './rtuCapabilities'

/** The model a packet's type byte names, as the device is marked: the same in every language. */
export const RTU_MODEL_LABELS: Readonly<Partial<Record<number, string>>> = {
  [DeviceType.RtuKm41]: 'RTU KM41',
  [DeviceType.RtuKm42]: 'RTU KM42',
  [DeviceType.RtuKm43]: 'RTU KM43',
  [DeviceType.RtuKm44]: 'RTU KM44',
  [DeviceType.RtuKm41Pa]: 'RTU KM41 PA',
  [DeviceType.RtuKm44Pa]: 'RTU KM44 PA',
}

export const RTU_EVENT_FLAG_KEYS = ['ai1', 'ai2', 'av1', 'av2', 'di1', 'di2', 'di3', 'di4', 'relay1', 'relay2', 'relay3', 'relay4'] as const
export type RtuEventFlagKey = (typeof RTU_EVENT_FLAG_KEYS)[number]

const ANALOG_VALUE_KEYS = ['current1', 'current2', 'voltage1', 'voltage2'] as const
const INPUT_VALUE_KEYS = ['di1', 'di2', 'di3', 'di4'] as const
const OUTPUT_VALUE_KEYS = ['relay1', 'relay2', 'relay3', 'relay4'] as const
export type RtuPacketValueKey = (typeof ANALOG_VALUE_KEYS)[number] | (typeof INPUT_VALUE_KEYS)[number] | (typeof OUTPUT_VALUE_KEYS)[number]

export const RTU_ANALOG_EVENT_BITS = { highAlarm: 1, lowAlarm: 2, deltaAlarm: 4, recover: 8 } as const
export const RTU_DISCRETE_EVENT_BITS = { positive: 1, negative: 2 } as const

export interface RtuPacketLayout {
  length: number
  offsets: {
    devType: number
    packetType: number
    innerVoltage: number
    fields: Partial<Record<RtuPacketValueKey, number>>
    eventFlags: Partial<Record<RtuEventFlagKey, number>>
  }
  visibleFieldKeys: RtuPacketValueKey[]
  visibleEventFlagKeys: RtuEventFlagKey[]
}

export interface RtuUplinkPacket {
  devType: number
  packetType: number
  current1: number
  current2: number
  voltage1: number
  voltage2: number
  /** One flag byte per `RTU_EVENT_FLAG_KEYS` entry. */
  eventFlags: number[]
  di1: number
  di2: number
  di3: number
  di4: number
  relay1: number
  relay2: number
  relay3: number
  relay4: number
  /** In units of 10 mV. */
  innerVoltage: number
}

export function rtuPacketLayout(deviceType: unknown): RtuPacketLayout {
  const capabilities = getRtuCapabilities(deviceType)
  const layout: RtuPacketLayout = {
    length: 0,
    offsets: { devType: 0, packetType: 1, innerVoltage: 0, fields: {}, eventFlags: {} },
    visibleFieldKeys: [],
    visibleEventFlagKeys: [],
  }
  let next = 2
  const place = (slots: readonly number[], flagBase: number, valueKeys: readonly RtuPacketValueKey[], valueSize: number) => {
    for (const slot of slots) {
      if (!(slot >= 0 && slot < 4)) continue
      const flagKey = RTU_EVENT_FLAG_KEYS[flagBase + slot]!
      const valueKey = valueKeys[slot]!
      layout.offsets.eventFlags[flagKey] = next
      layout.offsets.fields[valueKey] = next + 1
      layout.visibleEventFlagKeys.push(flagKey)
      layout.visibleFieldKeys.push(valueKey)
      next += 1 + valueSize
    }
  }
  place(capabilities.analogSlots, 0, ANALOG_VALUE_KEYS, 2)
  place(capabilities.inputSlots, 4, INPUT_VALUE_KEYS, 1)
  place(capabilities.outputSlots, 8, OUTPUT_VALUE_KEYS, 1)
  layout.offsets.innerVoltage = next
  layout.length = next + 2
  return layout
}

export function rtuPacketLength(type: unknown): number {
  return rtuPacketLayout(type).length
}

const isWideValue = (key: string) => key.startsWith('current') || key.startsWith('voltage')

/** The packet at the start of `bytes`, laid out by its own type byte; undefined when too short. */
export function parseRtuPacket(bytes: ArrayLike<number>): RtuUplinkPacket | undefined {
  if (bytes.length < 2) return undefined
  const devType = bytes[0]! & 0xff
  const layout = rtuPacketLayout(devType)
  if (bytes.length < layout.length) return undefined
  const packet: RtuUplinkPacket = {
    devType,
    packetType: bytes[1]! & 0xff,
    current1: 0,
    current2: 0,
    voltage1: 0,
    voltage2: 0,
    eventFlags: RTU_EVENT_FLAG_KEYS.map(() => 0),
    di1: 0,
    di2: 0,
    di3: 0,
    di4: 0,
    relay1: 0,
    relay2: 0,
    relay3: 0,
    relay4: 0,
    innerVoltage: readU16BE(bytes, layout.offsets.innerVoltage),
  }
  for (const key of layout.visibleFieldKeys) {
    const offset = layout.offsets.fields[key]!
    packet[key] = isWideValue(key) ? readU16BE(bytes, offset) : bytes[offset]! & 0xff
  }
  for (const key of layout.visibleEventFlagKeys) {
    packet.eventFlags[RTU_EVENT_FLAG_KEYS.indexOf(key)] = bytes[layout.offsets.eventFlags[key]!]! & 0xff
  }
  return packet
}
