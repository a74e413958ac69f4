// Every value stored in a sensor channel goes to two places: entry n of `sensor.data` and the
// keyed record of the channel (`sensor.temp`, ...). Reads prefer the keyed record, which is
// what the forms edit.
import { Command } from '../protocol/commands'
import type { Sensor, SensorChannelMember, SensorData } from './sensorRecords'
import { sensorChannelKey } from './sensorChannelKeys'

const CHANNEL_MEMBERS: readonly SensorChannelMember[] = ['up', 'down', 'vtp', 'k', 'b', 'value']

export function sensorChannelDefaults(): SensorData {
  return { up: 0, down: 0, vtp: 0, k: 0, b: 0, value: 0 }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** Entry `index` of `sensor.data`, made when missing; without a sensor record a detached default. */
export function ensureSensorChannel(sensor: Sensor | null | undefined, index: number): SensorData {
  if (!sensor) return sensorChannelDefaults()
  if (!Array.isArray(sensor.data)) sensor.data = []
  const list = sensor.data
  while (list.length <= index) list.push(sensorChannelDefaults())
  if (!isRecord(list[index])) list[index] = sensorChannelDefaults()
  return list[index] as SensorData
}

export function setSensorChannelField(
  sensor: Sensor | null | undefined,
  deviceType: unknown,
  index: number,
  member: string,
  value: unknown,
): void {
  ;(ensureSensorChannel(sensor, index) as unknown as Record<string, unknown>)[member] = value
  const key = sensorChannelKey(deviceType, index)
  if (key === null || !sensor) return
  if (!isRecord(sensor[key])) sensor[key] = {}
  ;(sensor[key] as Record<string, unknown>)[member] = value
}

export function readSensorChannel(sensor: Sensor | null | undefined, deviceType: unknown, index: number): SensorData {
  const entry = ensureSensorChannel(sensor, index) as unknown as Record<string, unknown>
  const key = sensorChannelKey(deviceType, index)
  const keyed = key !== null && sensor && isRecord(sensor[key]) ? (sensor[key] as Record<string, unknown>) : undefined
  const channel = sensorChannelDefaults()
  for (const member of CHANNEL_MEMBERS) {
    const value = keyed?.[member] ?? entry[member] ?? 0
    channel[member] = Number(value)
  }
  return channel
}

/** The instruction that writes a channel member; `value` is read only. */
export function sensorFieldInstruction(member: string): Command | undefined {
  switch (member) {
    case 'up':
    case 'down':
      return Command.UpDown
    case 'k':
    case 'b':
      return Command.Liner
    case 'vtp':
      return Command.Bias
    default:
      return undefined
  }
}
