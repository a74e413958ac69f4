import { getByPath } from '../shell/utils/dataPath'
import { DeviceType } from './deviceTypes'
import { getDtuScriptCount } from './dtuCapabilities'
import { DTU_DEVICE_TYPES, DTU_RTU_DEVICE_TYPES } from './families'
import type { ImportSchema } from './importablePaths'

// A small field schema in the shape of the real one: entries carry an instruction, a data path, a
// kind and limits; groups hide by static rules, slots by functions of the edited tree, and sensor
// channels sit under the number of their device type.
const W = { instruction: 1 }
const typeOf = (config: unknown) => getByPath(config, 'info.dev_type') as number

function scriptSlots() {
  const node: Record<string, unknown> = {}
  for (let slot = 0; slot < 17; slot += 1) {
    const beyond = (config: unknown) => slot >= getDtuScriptCount(typeOf(config))
    node[`item_${slot}`] = {
      script: { ...W, type: 'card', cardType: 'script-editor', size: 40, dataPath: `script[${slot}].hex`, deviceTypes: DTU_DEVICE_TYPES, hidden: (c: unknown) => slot === 0 || beyond(c) },
      period: { ...W, type: 'number', min: 1, max: 86400, dataPath: `script[${slot}].period`, deviceTypes: DTU_DEVICE_TYPES, hidden: beyond },
    }
  }
  return node
}

const OVERVIEW = {
  region: { ...W, type: 'card', dataPath: 'info.region', options: [{ value: 0 }, { value: 1 }, { value: 7, disabled: true }] },
  dev_eui: { ...W, type: 'hex', size: 8, dataPath: 'lorawan.dev_eui' },
  app_key: { ...W, type: 'hex', size: 16, dataPath: 'lorawan.app_key' },
  version: { ...W, type: 'text', dataPath: 'info.version', readonly: true },
}

const SCHEMA_TREE = {
  lorawan: {
    _group: { label: 'LoRaWAN' },
    tx_power: { ...W, type: 'number', min: 0, max: 22, dataPath: 'lorawan.tx_power' },
    adr: { ...W, type: 'switch', dataPath: 'lorawan.adr' },
    rx2: { ...W, dataPath: 'lorawan.rx2', freq: { type: 'number', min: 100e6, max: 1e9, dataPath: 'lorawan.rx2.freq' } },
    join_number: { type: 'number', dataPath: 'lorawan.join_number' },
    multicast_addr: { ...W, type: 'hex', size: 4, dataPath: 'lorawan.multicast.addr' },
  },
  bluetooth: {
    _group: { hidden: { any: [{ deviceTypeIn: DTU_RTU_DEVICE_TYPES }] } },
    name: { ...W, type: 'text', size: 16, min: 1, max: 16, dataPath: 'bluetooth.name' },
  },
  uart: {
    rs485: {
      _group: { hidden: () => false },
      baud: { ...W, type: 'select', options: [{ value: 9600 }, { value: 115200 }], dataPath: 'uart.cfg[0].baud' },
    },
    // Hidden as a whole on models without the port, as the real schema hides it.
    rs232: {
      _group: { hidden: (config: unknown) => [DeviceType.DtuXv8, DeviceType.DtuXv8P].includes(typeOf(config)) },
      baud: { ...W, type: 'select', options: [{ value: 9600 }, { value: 115200 }], dataPath: 'uart.cfg[1].baud' },
    },
  },
  script: scriptSlots(),
  sensor: {
    [DeviceType.Sht3x]: {
      send_period: { ...W, type: 'number', min: 10, max: 86400, dataPath: 'sensor.send_period' },
      temp: { ...W, dataPath: 'sensor.temp', up: { type: 'number', min: -30, max: 125, dataPath: 'sensor.temp.up' } },
    },
  },
}

function evaluateRule(rule: unknown, config: unknown, deviceType: number): boolean {
  if (typeof rule === 'function') return Boolean(rule(config))
  const record = rule as Record<string, unknown>
  if (Array.isArray(record.any)) return record.any.some((member) => evaluateRule(member, config, deviceType))
  if (Array.isArray(record.deviceTypeIn)) return record.deviceTypeIn.includes(deviceType)
  return false
}

export const schemaFixture: ImportSchema = { roots: [OVERVIEW, SCHEMA_TREE], evaluateRule }
