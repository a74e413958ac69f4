// The rows a live-data panel shows: a device's values from its sensor model or its last live
// packet, laid out by its type, with the bytes each came from; and the region and battery summary
// at the top of the configuration pages.
import { CONFIG_OVERVIEW_FIELDS } from '../../params/configFieldSchema'
import type { ConfigFieldOption } from '../../params/configFieldTypes'
import { DeviceType, deviceTypeMeta, deviceTypeNumber } from '../../params/deviceTypes'
import { isRtuType } from '../../params/families'
import { heartbeatLayout, type BufferReader, type HeartbeatField } from './heartbeatLayouts'

export type TranslateWithFallback = (key: string, fallback: string) => string
export type RtuPacketDecoder = (buffer: readonly number[]) => Record<string, unknown> | null | undefined

export interface HeartbeatDisplayItem {
  key: string
  label: string
  value: string | number
  tooltip?: string
  unit?: string
  tone?: 'ok' | 'warn'
  size?: number
  hex: string
}

export interface HeartbeatDisplay {
  variant: 'sensor' | 'status' | 'empty'
  items: HeartbeatDisplayItem[]
}

export interface HeartbeatDisplayInput {
  deviceType: unknown
  sensor: unknown
  anyBuffer: unknown
  translate: TranslateWithFallback
  decodeRtuPacket?: RtuPacketDecoder
}

const hex2 = (byte: number) => byte.toString(16).toUpperCase().padStart(2, '0')

function formatValue(value: unknown): string | number {
  if (typeof value === 'number') return Number.isInteger(value) ? value : Number.isFinite(value) ? value.toFixed(2) : '--'
  if (typeof value === 'string') return value
  return '--'
}

function sensorValue(sensor: unknown, key: string | undefined): string | number {
  if (!key || typeof sensor !== 'object' || sensor === null) return '--'
  const entry = (sensor as Record<string, unknown>)[key]
  if (typeof entry === 'object' && entry !== null) {
    const value = (entry as Record<string, unknown>).value
    return value === undefined || value === null ? '--' : formatValue(value)
  }
  return typeof entry === 'number' || typeof entry === 'string' ? formatValue(entry) : '--'
}

function readBuffer(reader: BufferReader | undefined, packet: number[], matched: boolean, buffer: number[], decode?: RtuPacketDecoder): number | undefined {
  if (!reader) return undefined
  if (reader.kind === 'rtu') {
    const decoded = decode?.(buffer)
    const value = decoded?.[reader.name]
    return typeof value === 'number' ? value : undefined
  }
  if (!matched) return undefined
  const b = (i: number) => packet[reader.at + i]
  const need = reader.kind === 'u32' ? 4 : reader.kind === 'byte' ? 1 : 2
  if (packet.length < reader.at + need) return undefined
  if (reader.kind === 'byte') return b(0)
  const scale = reader.scale ?? 1
  if (reader.kind === 'u32') return (b(0) * 16777216 + b(1) * 65536 + b(2) * 256 + b(3)) / scale
  let word = b(0) * 256 + b(1)
  if (reader.kind === 's16' && word >= 32768) word -= 65536
  return word / scale
}

function tooltipOf(field: HeartbeatField, translate: TranslateWithFallback): string | undefined {
  const lines: string[] = []
  if (field.tooltipKey) lines.push(translate(field.tooltipKey, field.tooltipFallback ?? field.fallback))
  for (const option of field.options ?? []) lines.push(`0x${hex2(option.value)} = ${translate(option.label, option.description)}`)
  return lines.length > 0 ? lines.join('\n') : undefined
}

/** The live buffer as bytes; a buffer that starts with its own length has that byte skipped. */
function framing(buffer: number[], type: number): { packet: number[]; prefix: number } {
  const prefixed = buffer.length > 1 && buffer[0] === buffer.length - 1 && buffer[1] === type
  return prefixed ? { packet: buffer.slice(1), prefix: 1 } : { packet: buffer, prefix: 0 }
}

export function buildHeartbeatDisplay(input: HeartbeatDisplayInput): HeartbeatDisplay {
  const type = deviceTypeNumber(input.deviceType)
  const layout = heartbeatLayout(type)
  if (!layout) return { variant: 'empty', items: [] }
  const translate = (key: string, fallback: string) => {
    try {
      return input.translate(key, fallback)
    } catch {
      return fallback
    }
  }
  const meta = deviceTypeMeta(type)
  if (meta?.category === 'sensor' && layout.variant === 'sensor') {
    const items = layout.fields
      .filter((field) => field.source === 'sensor')
      .map((field): HeartbeatDisplayItem => {
        const value = sensorValue(input.sensor, field.sensorKey)
        const item: HeartbeatDisplayItem = { key: field.key, label: translate(field.labelKey, field.fallback), value, hex: '' }
        const tooltip = tooltipOf(field, translate)
        if (tooltip) item.tooltip = tooltip
        if (field.unit && value !== '--' && value !== '') item.unit = field.unit
        return item
      })
    return { variant: layout.variant, items }
  }

  const buffer = Array.isArray(input.anyBuffer) ? input.anyBuffer.filter((b): b is number => typeof b === 'number') : []
  const { packet, prefix } = framing(buffer, type)
  const matched = packet.length > 0 && packet[0] === type
  const shift = matched ? 0 : 2
  const withFrame = buffer.length > 0 && !isRtuType(type)
  const used = new Set<number>()
  if (withFrame && matched) used.add(0).add(1)

  const items = layout.fields.map((field): HeartbeatDisplayItem => {
    let hex = ''
    const markBytes = () => {
      if (field.byteOffset === undefined || !field.byteSize) return
      const start = field.byteOffset - shift
      if (start < 0) return
      for (let i = 0; i < field.byteSize; i += 1) used.add(start + i)
      const bytes = buffer.slice(prefix + start, prefix + start + field.byteSize)
      hex = bytes.length === field.byteSize ? bytes.map(hex2).join(' ') : ''
    }
    const label = translate(field.labelKey, field.fallback)
    const tooltip = tooltipOf(field, translate)
    const read = readBuffer(field.bufferReader, packet, matched, buffer, input.decodeRtuPacket)
    const base = (extra: Partial<HeartbeatDisplayItem>): HeartbeatDisplayItem => {
      const item: HeartbeatDisplayItem = { key: field.key, label, value: '--', hex, ...extra }
      if (tooltip) item.tooltip = tooltip
      return item
    }
    if (field.source === 'sensor') {
      const value = read !== undefined ? formatValue(read) : sensorValue(input.sensor, field.sensorKey)
      // eslint-disable-next-line eqeqeq -- a reading of "1" names option 1
      const chosen = field.options?.find((o) => o.value == value)
      if (chosen) return base({ value: translate(chosen.label, chosen.description), ...(chosen.tone ? { tone: chosen.tone } : {}) })
      markBytes()
      return base({ value, hex, ...(field.unit && value !== '--' && value !== '' ? { unit: field.unit } : {}), ...(field.byteSize ? { size: field.byteSize } : {}) })
    }
    markBytes()
    const chosen = read !== undefined ? field.options?.find((o) => o.value === read) : undefined
    const size = field.byteSize ? { size: field.byteSize } : {}
    if (chosen) return base({ value: translate(chosen.label, chosen.description), ...(chosen.tone ? { tone: chosen.tone } : {}), ...size })
    return base({ value: read === undefined ? '--' : String(formatValue(read)), ...(read !== undefined && field.unit ? { unit: field.unit } : {}), ...size })
  })

  if (!withFrame) return { variant: layout.variant, items }

  const typeName = meta?.name ?? `0x${hex2(type)}`
  const heartbeatText = translate('desktop.rtu.packet.packet_types.heartbeat', '周期包')
  const eventText = type === DeviceType.Sos ? translate('fields.sensor_values.alarm_packet', '报警包') : translate('desktop.rtu.packet.packet_types.event', '事件包')
  const packetTypeValue = !matched ? '--' : packet[1] === 0 ? heartbeatText : packet[1] === 1 ? eventText : `0x${hex2(packet[1] ?? 0)}`
  const head: HeartbeatDisplayItem[] = [
    {
      key: 'devType',
      label: translate('desktop.rtu.packet.fields.devType', '设备类型'),
      value: typeName,
      tooltip: `0x${hex2(type)} = ${typeName}`,
      size: 1,
      hex: matched ? hex2(packet[0]) : hex2(type),
    },
    {
      key: 'packetType',
      label: translate('desktop.rtu.packet.fields.packetType', '包类型'),
      value: packetTypeValue,
      tooltip: `0x00 = ${heartbeatText}\n0x01 = ${eventText}`,
      size: 1,
      hex: matched && packet.length > 1 ? hex2(packet[1]) : '',
    },
  ]
  const reserved: HeartbeatDisplayItem[] = []
  for (let position = 0; position < packet.length; position += 1) {
    if (used.has(position)) continue
    reserved.push({ key: `reserved_${position}`, label: translate('fields.sensor_names.reserved_byte', 'Reserved'), value: '--', size: 1, hex: hex2(packet[position]) })
  }
  return { variant: layout.variant, items: [...head, ...items, ...reserved] }
}

export interface TopBaseInfo {
  regionLabel: string
  batteryLevel: number
  batteryPercent: number
  batteryColor: string
}

const BATTERY_COLOURS = ['#FF3B30', '#FF9500', '#FFCC00', '#34C759', '#00A86B']

export function buildTopBaseInfo(input: { region: unknown; batteryLevel: unknown; translate: (key: string) => string }): TopBaseInfo {
  const region = typeof input.region === 'number' && Number.isFinite(input.region) ? input.region : 0
  const options = (CONFIG_OVERVIEW_FIELDS.region as { options: ConfigFieldOption[] }).options
  const option = options.find((o) => o.value === region)
  const raw = Number(input.batteryLevel)
  const level = Math.min(4, Math.max(0, Math.round(Number.isFinite(raw) ? raw : 0)))
  return {
    regionLabel: option ? input.translate(option.label) : '--',
    batteryLevel: level,
    batteryPercent: level * 25,
    batteryColor: BATTERY_COLOURS[level],
  }
}

/** The summary from the device's reported info, else the edited configuration's; a full battery when neither tells. */
export function topBaseInfoOf(
  reported: { info?: unknown } | null | undefined,
  edited: { info?: unknown },
  translate: (key: string) => string,
): TopBaseInfo {
  const info = (reported?.info ?? edited.info ?? {}) as { region?: unknown; battery_level?: unknown }
  return buildTopBaseInfo({ region: info.region ?? 0, batteryLevel: info.battery_level ?? 4, translate })
}
