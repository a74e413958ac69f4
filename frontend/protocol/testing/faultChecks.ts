// What a fault run checks after every operation, whatever its result: each field the model shows
// is a value that very field (channel, slot or port) held on the device at some time, or what the
// model showed before, or the blank a fresh tree holds. A stale value on its own channel is
// allowed; another channel's value, or a value the device never held, is not.
import { ProtocolParam } from '../../params/protocolParam'
import { readSensorChannel } from '../../params/sensorChannels'
import { Command } from '../commands'
import { deviceTree } from './deviceTree'
import { PORT_MEMBERS, type FieldValue, type StateDevice } from './stateDevice'

/** The live fields, which a whole read does not read. */
export const isLiveField = (key: string) => key.startsWith('value:') || key === 'heart_temperature'

const PORT_FIELDS = new Set(Object.values(PORT_MEMBERS))
const CHANNEL_FIELDS = new Set(['up', 'down', 'k', 'b', 'vtp', 'value'])

export type ModelFields = Map<string, FieldValue | undefined>

/** The value the model shows for each field the device holds, read without touching the model. */
export function modelFields(param: ProtocolParam, device: StateDevice): ModelFields {
  const sensor = JSON.parse(JSON.stringify(param.sensor ?? null)) as ProtocolParam['sensor']
  const fields: ModelFields = new Map()
  for (const key of device.keys()) {
    const [member = '', at] = key.split(':')
    const n = Number(at)
    let value: unknown
    if (CHANNEL_FIELDS.has(member)) value = readSensorChannel(sensor, device.kind.type, n)[member as 'up']
    else if (PORT_FIELDS.has(member)) value = param.uart?.cfg?.[n]?.[member as 'baud']
    else if (member === 'script') value = param.script?.[n]?.script
    else if (member === 'slot_period') value = param.script?.[n]?.period
    else if (member === 'wait_delay' || member === 'power_wait_time') value = param.uart?.[member]
    else if (member === 'send_period' || member === 'collect_period') value = param.sensor?.[member]
    else if (member === 'heart_temperature') value = param.dtu_heartbeat?.temperature
    fields.set(key, value as FieldValue | undefined)
  }
  return fields
}

/** The blanks a model may show: those of a fresh tree and of one shaped for the device's type. */
export function blankFields(device: StateDevice): Map<string, Set<FieldValue | undefined>> {
  const fresh = modelFields(new ProtocolParam(), device)
  const shaped = modelFields(deviceTree(device.kind.type), device)
  return new Map(device.keys().map((key) => [key, new Set([fresh.get(key), shaped.get(key)])]))
}

/** The field whose history holds the value, other than `key`. */
function ownerOf(device: StateDevice, key: string, value: FieldValue | undefined): string | undefined {
  if (value === undefined) return undefined
  return device.keys().find((other) => other !== key && device.history(other).has(value))
}

export interface Problem {
  kind: string
  text: string
}

/** A field showing a value it may not show: another field's ("misplaced") or one never held. */
function wrongValue(device: StateDevice, key: string, value: FieldValue | undefined): Problem {
  const owner = ownerOf(device, key, value)
  if (owner !== undefined) return { kind: 'misplaced value', text: `${key} shows ${value}, which is a value of ${owner}` }
  return { kind: 'value never held', text: `${key} shows ${value}, which it never held on the device` }
}

/** Every field the model shows is its own on the device (now or before), unchanged, or blank. */
export function checkFieldsOwnOrUnchanged(
  device: StateDevice,
  before: ModelFields,
  after: ModelFields,
  blanks: Map<string, Set<FieldValue | undefined>>,
): Problem[] {
  const problems: Problem[] = []
  for (const [key, value] of after) {
    if (value === before.get(key) || blanks.get(key)?.has(value)) continue
    if (value !== undefined && device.history(key).has(value)) continue
    problems.push(wrongValue(device, key, value))
  }
  return problems
}

const f32At = (data: readonly number[], at: number) => new DataView(Uint8Array.from(data.slice(at, at + 4)).buffer).getFloat32(0, false)

/** The live values carried by intact frames: sensor readings and the DTU's board temperature. */
export function liveValuesIn(frames: readonly number[][]): Set<FieldValue> {
  const values = new Set<FieldValue>()
  for (const frame of frames) {
    const data = frame.slice(3, -3)
    if (frame[2] === Command.SensorData && data.length >= 5) values.add(f32At(data, 1))
    if (frame[2] === Command.ItermHeart && data.length >= 5) values.add(((data[3] ?? 0) << 8) | (data[4] ?? 0))
  }
  return values
}
