// What each device type's live packet holds: every value with its place, reading, unit, label
// and coded meanings. The display builder turns a packet and the sensor model into rows by them.
import { DeviceType, deviceTypeNumber } from '../../params/deviceTypes'
import { isRtuType } from '../../params/families'
import { getRtuCapabilities } from '../../params/rtuCapabilities'

export type BufferReader =
  | { kind: 'byte'; at: number }
  | { kind: 's16' | 'u16' | 'u32'; at: number; scale?: number }
  | { kind: 'rtu'; name: string }

export interface HeartbeatOption {
  value: number
  label: string
  description: string
  tone?: 'ok' | 'warn'
}

export interface HeartbeatField {
  key: string
  source: 'sensor' | 'buffer'
  sensorKey?: string
  bufferReader?: BufferReader
  byteOffset?: number
  byteSize?: number
  labelKey: string
  fallback: string
  unit?: string
  tooltipKey?: string
  tooltipFallback?: string
  options?: HeartbeatOption[]
}

export interface HeartbeatFieldLayoutEntry {
  variant: 'sensor' | 'status'
  fields: HeartbeatField[]
}

const V = 'fields.sensor_values.'
const N = 'fields.sensor_names.'

const option = (value: number, label: string, description: string, tone?: 'ok' | 'warn'): HeartbeatOption =>
  tone ? { value, label, description, tone } : { value, label, description }

const CLOSED_OPEN = [option(0, `${V}door_closed`, 'Closed', 'ok'), option(1, `${V}door_open`, 'Open', 'warn')]
const NORMAL_ALARM = [option(0, `${V}normal`, 'Normal', 'ok'), option(1, `${V}alarm_excl`, 'Alarm!', 'warn')]

function battery(at: number): HeartbeatField {
  return {
    key: 'battery',
    source: 'buffer',
    bufferReader: { kind: 'byte', at },
    byteOffset: at,
    byteSize: 1,
    labelKey: `${N}battery`,
    fallback: 'Battery',
    tooltipKey: 'fields.sensor_tooltips.battery_level',
    tooltipFallback: '0-4 battery level',
    options: [0, 25, 50, 75, 100].map((percent, value) => option(value, `${V}battery_${percent}`, `${percent}%`)),
  }
}

type Reading = 's16' | 'u16' | 'u32'

function reading(key: string, kind: Reading | null, at: number, scale: number, unit: string, labelKey: string, fallback: string): HeartbeatField {
  const field: HeartbeatField = { key, source: 'sensor', sensorKey: key, labelKey, fallback, unit }
  if (kind) {
    field.bufferReader = { kind, at, scale }
    field.byteOffset = at
    field.byteSize = kind === 'u32' ? 4 : 2
  }
  return field
}

const temp = (at: number, scale: number, label = `${N}temp`, fallback = 'Temp') => reading('temp', 's16', at, scale, '°C', label, fallback)
const humi = (at: number, scale: number, label = `${N}humi`, fallback = 'Humidity') => reading('humi', 'u16', at, scale, '%', label, fallback)

function statusField(key: string, at: number | null, labelKey: string, fallback: string, options: HeartbeatOption[], tooltip?: [string, string]): HeartbeatField {
  const field: HeartbeatField =
    at === null
      ? { key, source: 'sensor', sensorKey: key, labelKey, fallback, options }
      : { key, source: 'buffer', bufferReader: { kind: 'byte', at }, byteOffset: at, byteSize: 1, labelKey, fallback, options }
  if (tooltip) [field.tooltipKey, field.tooltipFallback] = tooltip
  return field
}

const infrared = (): HeartbeatFieldLayoutEntry => ({
  variant: 'status',
  fields: [
    statusField('trigger', null, `${N}trigger`, 'Trigger', [option(0, `${V}no_activity`, 'No activity', 'ok'), option(1, `${V}activity_detected`, 'Activity detected', 'warn')]),
    battery(3),
  ],
})

export const HeartbeatFieldLayout: Readonly<Partial<Record<number, HeartbeatFieldLayoutEntry>>> = {
  [DeviceType.Sht3x]: { variant: 'sensor', fields: [temp(2, 10), humi(4, 10), battery(6)] },
  [DeviceType.Soil]: { variant: 'sensor', fields: [temp(2, 10, `${N}soil_temp`, 'Soil Temp'), humi(4, 10, `${N}soil_humi`, 'Soil Humi'), battery(6)] },
  [DeviceType.Pm2510]: {
    variant: 'sensor',
    fields: [temp(2, 10), humi(4, 10, `${N}humi`, 'Humi'), reading('pm25', 'u16', 6, 1, 'μg/m³', `${N}pm25`, 'PM2.5'), reading('pm10', 'u16', 8, 1, 'μg/m³', 'PM10', 'PM10'), battery(10)],
  },
  [DeviceType.Ds18b20]: { variant: 'sensor', fields: [temp(2, 10), battery(4)] },
  [DeviceType.Bh1750]: { variant: 'sensor', fields: [reading('light', 'u32', 2, 1, 'lux', `${N}light`, 'Light'), battery(6)] },
  [DeviceType.Kyi2c]: { variant: 'sensor', fields: [reading('pressure', 'u32', 2, 1, 'Pa', `${N}pressure`, 'Pressure'), battery(6)] },
  [DeviceType.Ch2o]: { variant: 'sensor', fields: [reading('ch2o', null, 0, 1, 'mg/m³', `${N}ch2o`, 'CH2O')] },
  [DeviceType.Distance]: { variant: 'sensor', fields: [reading('distance', null, 0, 1, 'mm', `${N}distance`, 'Distance')] },
  [DeviceType.Pt100]: { variant: 'sensor', fields: [temp(2, 100), battery(4)] },
  [DeviceType.ResidualChlorine]: {
    variant: 'sensor',
    fields: [
      temp(2, 10),
      reading('ph', 's16', 4, 100, 'pH', `${N}ph`, 'pH'),
      reading('hclo', 's16', 6, 100, 'mg/L', `${N}hclo`, 'HClO'),
      reading('residual_chlorine', 's16', 8, 100, 'mg/L', `${N}residual_chlorine`, 'Residual Chlorine'),
      battery(10),
    ],
  },
  [DeviceType.AirIntegrated]: {
    variant: 'sensor',
    fields: [
      temp(2, 100),
      humi(4, 100, `${N}humi`, 'Humi'),
      reading('tvoc', 'u16', 6, 100, 'ppm', 'TVOC', 'TVOC'),
      reading('pressure', 'u32', 8, 100, 'hPa', `${N}pressure`, 'Pressure'),
      reading('co2', 'u16', 12, 1, 'ppm', `${N}co2`, 'CO2'),
      reading('pm25', 'u16', 14, 1, 'μg/m³', `${N}pm25`, 'PM2.5'),
      reading('hcho', 'u16', 16, 100, 'ppm', 'HCHO', 'HCHO'),
      battery(18),
    ],
  },
  [DeviceType.InfraredRect]: infrared(),
  [DeviceType.InfraredCircle]: infrared(),
  [DeviceType.DoorMagnet]: { variant: 'status', fields: [statusField('door_status', null, `${N}door_status`, 'Door Status', CLOSED_OPEN)] },
  [DeviceType.Smoke]: { variant: 'status', fields: [statusField('trigger', 2, `${N}smoke_alarm`, 'Smoke Alarm', NORMAL_ALARM), battery(3)] },
  [DeviceType.SwitchPanel]: { variant: 'status', fields: [statusField('switch_status', 2, `${N}trigger`, 'Status', CLOSED_OPEN), battery(3)] },
  [DeviceType.WaterLeak]: { variant: 'status', fields: [statusField('trigger', null, `${N}leak_alarm`, 'Leak Alarm', NORMAL_ALARM)] },
  [DeviceType.Sos]: {
    variant: 'status',
    fields: [
      statusField('mode', 2, `${N}sos_mode`, 'Mode', [0, 1, 2, 3].map((v) => option(v, `${V}sos_mode_${v + 1}`, `Mode ${v + 1}`)), ['fields.sensor_tooltips.sos_mode', 'SOS work mode']),
      statusField('alarm_status', 3, `${N}alarm_status`, 'Alarm Status', NORMAL_ALARM, ['fields.sensor_tooltips.alarm_status', '0 clear/no alarm, 1 alarm']),
      statusField(
        'key_status',
        4,
        `${N}key_status`,
        'Key Status',
        [option(0, `${V}any_key`, 'Any Key'), option(1, `${N}sos_key`, 'SOS Key'), option(2, `${N}pull_cord_key`, 'Pull Cord Key'), option(3, `${V}key_3_reserved`, 'Key 3 (Reserved)')],
        ['fields.sensor_tooltips.key_status', 'SOS key status'],
      ),
      battery(5),
    ],
  },
}

const ANALOG_FIELDS = [
  ['current1', 'Current 1', 'uA'],
  ['current2', 'Current 2', 'uA'],
  ['voltage1', 'Voltage 1', 'mV'],
  ['voltage2', 'Voltage 2', 'mV'],
] as const

function rtuLayout(type: number): HeartbeatFieldLayoutEntry {
  const capabilities = getRtuCapabilities(type)
  const rtu = (key: string, labelKey: string, fallback: string, extra: Partial<HeartbeatField> = {}): HeartbeatField => ({
    key,
    source: 'buffer',
    bufferReader: { kind: 'rtu', name: key },
    labelKey,
    fallback,
    ...extra,
  })
  const fields: HeartbeatField[] = []
  for (const slot of capabilities.analogSlots) {
    const [key, fallback, unit] = ANALOG_FIELDS[slot] ?? ANALOG_FIELDS[0]
    fields.push(rtu(key, `${N}${key}`, fallback, { unit }))
  }
  for (const slot of capabilities.inputSlots) fields.push(rtu(`di${slot + 1}`, `${N}input${slot + 1}`, `Input ${slot + 1}`, { options: CLOSED_OPEN }))
  for (const slot of capabilities.outputSlots) {
    const n = slot + 1
    fields.push(
      capabilities.outputKind === 'power12v'
        ? rtu(`relay${n}`, `${N}output12v${n}`, `Voltage Output ${n}`, { options: [option(0, `${V}output_0v`, 'Off'), option(1, `${V}output_12v`, 'On', 'ok')] })
        : rtu(`relay${n}`, `${N}relay${n}`, `Relay ${n}`, { options: CLOSED_OPEN }),
    )
  }
  fields.push({ ...rtu('inner_voltage', `${N}inner_voltage`, 'Supply Voltage', { unit: 'mV' }), bufferReader: { kind: 'rtu', name: 'innerVoltage' } })
  return { variant: 'status', fields }
}

export function heartbeatLayout(deviceType: unknown): HeartbeatFieldLayoutEntry | undefined {
  const type = deviceTypeNumber(deviceType)
  return isRtuType(type) ? rtuLayout(type) : HeartbeatFieldLayout[type]
}
