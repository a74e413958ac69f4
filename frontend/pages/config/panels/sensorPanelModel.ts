// What the live sensor panel draws from a display: its mode, the primary item and its tone, the
// pictures by device type and value, and the state of a reading against its channel's limits.
import { DeviceType, deviceTypeNumber } from '../../../params/deviceTypes'
import type { HeartbeatDisplay, HeartbeatDisplayItem } from '../heartbeatDisplay'

export type SensorPanelMode = 'status' | 'focus' | 'grid'

const HIDDEN_KEYS = new Set(['battery', 'devType', 'packetType'])

export function panelItems(display: HeartbeatDisplay): HeartbeatDisplayItem[] {
  return display.items.filter((item) => !HIDDEN_KEYS.has(item.key) && !item.key.startsWith('reserved_'))
}

export function panelMode(display: HeartbeatDisplay, items: HeartbeatDisplayItem[]): SensorPanelMode {
  if (display.variant === 'status' && items.length === 1) return 'status'
  return items.length <= 2 ? 'focus' : 'grid'
}

export function primaryTone(item: HeartbeatDisplayItem | undefined): string {
  if (!item) return ''
  if (item.tone) return item.tone
  return item.value === '--' ? '' : 'ok'
}

const STATUS_PICTURES: Readonly<Partial<Record<number, [string, string]>>> = {
  [DeviceType.DoorMagnet]: ['door-closed', 'door-open'],
  [DeviceType.InfraredRect]: ['motion-normal', 'motion-alarm'],
  [DeviceType.InfraredCircle]: ['motion-normal', 'motion-alarm'],
  [DeviceType.Smoke]: ['smoke-normal', 'smoke-alarm'],
  [DeviceType.SwitchPanel]: ['switch-off', 'switch-on'],
  [DeviceType.WaterLeak]: ['water-leak-normal', 'water-leak-alarm'],
  [DeviceType.Sos]: ['sos', 'sos'],
}

export function statusPicture(deviceType: unknown, tone: string): string {
  const pair = STATUS_PICTURES[deviceTypeNumber(deviceType)]
  const name = pair ? pair[tone === 'warn' ? 1 : 0] : tone === 'warn' ? 'alarm' : 'help'
  return `/sensor-icons/${name}.svg`
}

const STATUS_LABELS: Readonly<Partial<Record<number, [string, string]>>> = {
  [DeviceType.WaterLeak]: ['fields.sensor_values.no_water_leak', 'fields.sensor_values.water_leak_detected'],
  [DeviceType.Smoke]: ['fields.sensor_values.no_smoke', 'fields.sensor_values.smoke_detected'],
  [DeviceType.InfraredRect]: ['fields.sensor_values.no_motion', 'fields.sensor_values.motion_detected'],
  [DeviceType.InfraredCircle]: ['fields.sensor_values.no_motion', 'fields.sensor_values.motion_detected'],
}

/** The catalog key of the status line, or undefined when the primary item's label stands. */
export function statusLabelKey(deviceType: unknown, tone: string): string | undefined {
  const pair = STATUS_LABELS[deviceTypeNumber(deviceType)]
  return pair ? pair[tone === 'warn' ? 1 : 0] : undefined
}

const FIELD_PICTURES: Readonly<Record<string, string>> = {
  temp: 'temperature',
  humi: 'humidity',
  pressure: 'pressure',
  distance: 'distance',
  light: 'illuminance',
  ch2o: 'gas',
  hcho: 'gas',
  tvoc: 'gas',
  hclo: 'chlorine',
  residual_chlorine: 'chlorine',
  ph: 'ph',
  pm25: 'particles',
  pm10: 'particles',
  co2: 'co2',
  mode: 'sos',
  key_status: 'sos',
  alarm_status: 'alarm',
}

export const fieldPicture = (key: string) => `/sensor-icons/${FIELD_PICTURES[key] ?? 'help'}.svg`

export interface RangeState {
  tone: 'muted' | 'warn' | 'ok'
  labelKey: string
}

export function rangeState(sensor: unknown, item: HeartbeatDisplayItem): RangeState | undefined {
  const channel = typeof sensor === 'object' && sensor !== null ? (sensor as Record<string, unknown>)[item.key] : undefined
  if (typeof channel !== 'object' || channel === null || !('up' in channel) || !('down' in channel)) return undefined
  const value = Number(item.value)
  if (item.value === '--' || !Number.isFinite(value)) return undefined
  const { up, down } = channel as { up: unknown; down: unknown }
  if (typeof up !== 'number' || typeof down !== 'number' || !Number.isFinite(up) || !Number.isFinite(down) || up < down) {
    return { tone: 'muted', labelKey: 'fields.sensor_values.range_not_configured' }
  }
  if (value > up) return { tone: 'warn', labelKey: 'fields.sensor_values.above_upper_limit' }
  if (value < down) return { tone: 'warn', labelKey: 'fields.sensor_values.below_lower_limit' }
  return { tone: 'ok', labelKey: 'fields.sensor_values.normal' }
}
