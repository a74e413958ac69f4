// Script slots and serial ports of each DTU model. Slot 0 is the heartbeat packet, always on LORA.
import { DeviceType, deviceTypeNumber } from './deviceTypes'
import { ScriptPort } from './scriptPort'

export interface DtuCapabilities {
  scriptCount: number
  serialPorts: readonly ScriptPort[]
}

export const DTU_DEFAULT_CAPABILITIES: DtuCapabilities = {
  scriptCount: 17,
  serialPorts: [ScriptPort.RS485, ScriptPort.RS232],
}

export const DTU_SINGLE_PORT_CAPABILITIES: DtuCapabilities = {
  scriptCount: 9,
  serialPorts: [ScriptPort.RS485],
}

const DTU_CAPABILITIES_BY_TYPE: ReadonlyMap<number, DtuCapabilities> = new Map([
  [DeviceType.Dtu, DTU_DEFAULT_CAPABILITIES],
  [DeviceType.DtuPa, DTU_DEFAULT_CAPABILITIES],
  [DeviceType.DtuLow, DTU_DEFAULT_CAPABILITIES],
  [DeviceType.DtuXv8, DTU_SINGLE_PORT_CAPABILITIES],
  [DeviceType.DtuXv8P, DTU_SINGLE_PORT_CAPABILITIES],
])

export function getDtuCapabilities(type: unknown): DtuCapabilities {
  return DTU_CAPABILITIES_BY_TYPE.get(deviceTypeNumber(type)) ?? DTU_DEFAULT_CAPABILITIES
}

export function getDtuScriptCount(type: unknown): number {
  return getDtuCapabilities(type).scriptCount
}

export function getDtuSerialPorts(type: unknown): readonly ScriptPort[] {
  return getDtuCapabilities(type).serialPorts
}

/**
 * The port a DTU script slot must carry: LORA for slot 0; otherwise the port when the model has
 * it, else the model's first serial port (an absent port counts as RS485).
 */
export function normalizeScriptPort(type: unknown, port: unknown, slot = 1): ScriptPort {
  if (slot === 0) return ScriptPort.LORA
  const ports = getDtuSerialPorts(type)
  const wanted = port === null || port === undefined ? ScriptPort.RS485 : Number(port)
  if (ports.includes(wanted)) return wanted
  return ports[0] ?? ScriptPort.RS485
}
