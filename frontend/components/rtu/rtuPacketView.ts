// What the uplink packet preview shows: the packet cut into one segment per field with its
// bytes and decoded value, and the badge beside the transmit indicator. Texts come through the
// translation function so the rules stay testable without a page.
import { isRtuType } from '../../params/families'
import { getRtuCapabilities } from '../../params/rtuCapabilities'
import { parseRtuPacket, RTU_MODEL_LABELS, rtuPacketLayout, type RtuUplinkPacket } from '../../params/rtuPacket'

export type Translate = (key: string, params?: Record<string, unknown>) => string

export interface RtuPacketSegment {
  label: string
  size: number
  hex: string
  value: string
}

export interface RtuPacketView {
  segments: RtuPacketSegment[]
  hexLine: string
  /** Bytes shown, the total of the segments' sizes. */
  total: number
}

const P = 'desktop.rtu.packet.'

const ANALOG_FLAG_TEXTS: ReadonlyArray<[number, string]> = [
  [1, 'flag_values.analog_high_alarm'],
  [2, 'flag_values.analog_low_alarm'],
  [4, 'flag_values.analog_delta_alarm'],
  [8, 'flag_bits.recover'],
]
const INPUT_FLAG_TEXTS: ReadonlyArray<[number, string]> = [
  [1, 'flag_bits.rising'],
  [2, 'flag_bits.falling'],
]
const RELAY_FLAG_TEXTS: ReadonlyArray<[number, string]> = [
  [1, 'flag_values.relay_positive'],
  [2, 'flag_values.relay_negative'],
]
const OUTPUT_FLAG_TEXTS: ReadonlyArray<[number, string]> = [
  [1, 'flag_values.output_positive'],
  [2, 'flag_values.output_negative'],
]

const PACKET_TYPE_TEXTS: Readonly<Record<number, string>> = { 0: 'heartbeat', 1: 'event', 3: 'heartbeat_event' }

const hexByte = (byte: number) => (byte & 0xff).toString(16).toUpperCase().padStart(2, '0')

function flagText(t: Translate, byte: number, texts: ReadonlyArray<[number, string]>): string {
  const listed = texts.filter(([bit]) => (byte & 0xff & bit) !== 0).map(([, key]) => t(P + key))
  return listed.length > 0 ? listed.join(' + ') : t(P + 'none')
}

const thousandths = (value: number, unit: string) => `${(value / 1000).toFixed(3)} ${unit}`

/** The packet the buffer holds when it is one of an RTU; undefined otherwise. */
export function decodeRtuLivePacket(buffer: unknown): RtuUplinkPacket | undefined {
  const bytes = Array.isArray(buffer) ? (buffer as number[]) : []
  const packet = parseRtuPacket(bytes)
  return packet !== undefined && isRtuType(packet.devType) ? packet : undefined
}

/** Segments in packet order, laid out by the packet's own type; undefined when nothing is shown. */
export function buildRtuPacketView(buffer: unknown, t: Translate): RtuPacketView | undefined {
  const packet = decodeRtuLivePacket(buffer)
  if (packet === undefined) return undefined
  const bytes = (buffer as number[]).slice(0, rtuPacketLayout(packet.devType).length)
  const capabilities = getRtuCapabilities(packet.devType)
  const power12v = capabilities.outputKind === 'power12v'
  const segments: RtuPacketSegment[] = []
  let offset = 0
  const add = (label: string, size: number, value: string) => {
    const hex = bytes.slice(offset, offset + size).map(hexByte).join(' ')
    segments.push({ label, size, hex, value })
    offset += size
  }
  const field = (key: string, params?: Record<string, unknown>) => t(key.includes('.') ? key : `${P}fields.${key}`, params)

  add(field('devType'), 1, RTU_MODEL_LABELS[packet.devType] ?? String(packet.devType))
  const typeText = PACKET_TYPE_TEXTS[packet.packetType]
  add(field('packetType'), 1, typeText ? t(`${P}packet_types.${typeText}`) : t(`${P}packet_types.unknown`, { code: `0x${hexByte(packet.packetType)}` }))
  for (const slot of capabilities.analogSlots) {
    const valueKey = (['current1', 'current2', 'voltage1', 'voltage2'] as const)[slot]!
    add(field(`${valueKey}Event`), 1, flagText(t, packet.eventFlags[slot]!, ANALOG_FLAG_TEXTS))
    add(field(valueKey), 2, thousandths(packet[valueKey], slot < 2 ? 'mA' : 'V'))
  }
  for (const slot of capabilities.inputSlots) {
    const key = `di${slot + 1}` as 'di1'
    add(field(`${key}Event`), 1, flagText(t, packet.eventFlags[4 + slot]!, INPUT_FLAG_TEXTS))
    add(field(key), 1, t(`${P}binary.${packet[key] === 0 ? 'open' : 'closed'}`))
  }
  for (const slot of capabilities.outputSlots) {
    const key = `relay${slot + 1}` as 'relay1'
    const id = { id: slot + 1 }
    const flags = packet.eventFlags[8 + slot]!
    if (power12v) {
      add(field('rtu_config.output12v.event', id), 1, flagText(t, flags, OUTPUT_FLAG_TEXTS))
      add(field('rtu_config.output12v.channel', id), 1, t(`${P}binary.${packet[key] === 0 ? 'output_0v' : 'output_12v'}`))
    } else {
      add(field(`${key}Event`), 1, flagText(t, flags, RELAY_FLAG_TEXTS))
      add(field(key), 1, t(`${P}binary.${packet[key] === 0 ? 'open' : 'closed'}`))
    }
  }
  add(field('innerVoltage'), 2, `${(packet.innerVoltage / 100).toFixed(2)} V`)
  return {
    segments,
    hexLine: segments.map((segment) => segment.hex).join(' '),
    total: segments.reduce((sum, segment) => sum + segment.size, 0),
  }
}

export type NextHeartbeatStatus = 'scheduled' | 'disabled' | 'unknown'

export interface HeartbeatBadgeInput {
  now: number
  nextHeartbeatAt: number
  nextHeartbeatStatus: NextHeartbeatStatus | string
  lastHeartbeatTs: number
  /** Whole seconds since the last packet, as of the last tick. */
  ageSeconds: number
}

function ageText(seconds: number): string {
  if (seconds < 0) return ''
  if (seconds < 60) return `${seconds}s`
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`
  return `${Math.floor(seconds / 3600)}h`
}

/**
 * The countdown to the next heartbeat when the device announced one, else the age of the last
 * packet. With nothing to count from it shows "--": no time is made up.
 */
export function heartbeatBadgeText(input: HeartbeatBadgeInput, t: Translate): string {
  if (input.nextHeartbeatStatus === 'disabled') return t('desktop.rtu.live_packet_heartbeat_disabled')
  if (input.nextHeartbeatAt > input.now) return `${Math.ceil((input.nextHeartbeatAt - input.now) / 1000)}s`
  if (input.nextHeartbeatStatus === 'unknown') return '--'
  if (!(input.lastHeartbeatTs > 0)) return '--'
  return ageText(input.ageSeconds)
}

/** Whole seconds since the last packet at `now`; 0 while none has been stored. */
export function packetAgeSeconds(lastHeartbeatTs: number, now: number): number {
  return lastHeartbeatTs > 0 ? Math.floor((now - lastHeartbeatTs) / 1000) : 0
}
