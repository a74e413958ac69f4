// The small functions the field schema computes labels, choices and rules with: port labels by
// device type, the DTU script slots and which of them a model has.
import { Command } from '../protocol/commands'
import { getByPath } from '../shell/utils/dataPath'
import type { ConfigFieldOption, ConfigSchemaNode } from './configFieldTypes'
import { DeviceType, deviceTypeNumber } from './deviceTypes'
import { getDtuScriptCount, getDtuSerialPorts } from './dtuCapabilities'
import { DTU_DEVICE_TYPES, isDtuType, isRtuType } from './families'
import { ScriptPort } from './scriptPort'

export const DTU_SCRIPT_SLOT_COUNT = 17

export function sensorGroupLabel(deviceType: unknown): string {
  const type = deviceTypeNumber(deviceType)
  if (type === DeviceType.Idle) return 'group.device'
  if (isDtuType(type)) return 'group.device_dtu'
  if (isRtuType(type)) return 'group.device_rtu'
  return 'group.device_sensor'
}

const RS_PORT_LABELS = ['serial.RS485', 'serial.RS232'] as const
export const DEFAULT_UART_PORT_LABELS = ['serial.uart2', 'serial.uart1'] as const

/** Labels of `uart.cfg[0]` and `uart.cfg[1]` by device type. */
export const UART_PORT_LABELS_BY_TYPE: Readonly<Partial<Record<number, readonly [string, string]>>> = {
  [DeviceType.Dtu]: RS_PORT_LABELS,
  [DeviceType.DtuPa]: RS_PORT_LABELS,
  [DeviceType.DtuXv8]: RS_PORT_LABELS,
  [DeviceType.DtuXv8P]: RS_PORT_LABELS,
  [DeviceType.RtuKm41]: RS_PORT_LABELS,
  [DeviceType.RtuKm42]: RS_PORT_LABELS,
  [DeviceType.RtuKm43]: RS_PORT_LABELS,
  [DeviceType.RtuKm44]: RS_PORT_LABELS,
  [DeviceType.RtuKm41Pa]: RS_PORT_LABELS,
  [DeviceType.RtuKm44Pa]: RS_PORT_LABELS,
  [DeviceType.DtuLow]: ['serial.RS485_2', 'serial.RS485_1'],
}

export function uartPortLabel(deviceType: unknown, index = 0): string {
  const labels = UART_PORT_LABELS_BY_TYPE[deviceTypeNumber(deviceType)] ?? DEFAULT_UART_PORT_LABELS
  return labels[index === 1 ? 1 : 0]
}

export function uartDebugLabel(deviceType: unknown, index = 0): string {
  return uartPortLabel(deviceType, index).replace('serial.', 'serial.debug_')
}

/** A DTU model without RS485 (index 0) or RS232 (index 1) has no such port to set up. */
export function isUartPortAbsent(config: unknown, index: number): boolean {
  const type = getByPath(config, 'info.dev_type')
  if (!isDtuType(type)) return false
  return !getDtuSerialPorts(type).includes(index === 0 ? ScriptPort.RS485 : ScriptPort.RS232)
}

export function scriptPortOptions(_config: unknown, deviceType: unknown): ConfigFieldOption[] {
  const options: ConfigFieldOption[] = getDtuSerialPorts(deviceType).map((port) => ({
    value: port,
    label: uartPortLabel(deviceType, port === ScriptPort.RS485 ? 0 : 1),
  }))
  options.push({ value: ScriptPort.LORA, label: 'serial.heartbeat', disabled: true })
  return options
}

export function isSerialScriptPort(port: unknown): boolean {
  return port === ScriptPort.RS485 || port === ScriptPort.RS232
}

export function isScriptSlotBeyondModel(config: unknown, slot: number): boolean {
  return slot >= getDtuScriptCount(getByPath(config, 'info.dev_type'))
}

/** The 17 script-slot sub-groups item_0 .. item_16; slot 0 is the heartbeat packet. */
export function buildScriptSlotFields(): ConfigSchemaNode {
  const node: ConfigSchemaNode = {}
  for (let slot = 0; slot < DTU_SCRIPT_SLOT_COUNT; slot += 1) {
    const beyondModel = (config: unknown) => isScriptSlotBeyondModel(config, slot)
    const isHeartbeat = slot === 0
    node[`item_${slot}`] = {
      _group: { collapsible: true, defaultCollapsed: true },
      script: {
        type: 'card',
        cardType: 'script-editor',
        size: 40,
        instruction: Command.ItermScript,
        dataPath: `script[${slot}].hex`,
        bindPath: `script[${slot}]`,
        label: 'fields.script.script',
        description: 'fields.script.script_desc',
        deviceTypes: DTU_DEVICE_TYPES,
        readonly: (config) => isHeartbeat || !isSerialScriptPort(getByPath(config, `script[${slot}].port`)),
        hidden: (config) => isHeartbeat || beyondModel(config),
      },
      is_open: {
        type: 'switch',
        instruction: Command.ItermSwitch,
        dataPath: `script[${slot}].is_open`,
        label: isHeartbeat ? 'fields.script.heartbeat_enable' : 'fields.script.is_open',
        deviceTypes: DTU_DEVICE_TYPES,
        hidden: beyondModel,
      },
      period: {
        type: 'number',
        unit: 's',
        min: 1,
        max: 86400,
        instruction: Command.ItermPeriod,
        dataPath: `script[${slot}].period`,
        label: isHeartbeat ? 'fields.script.heartbeat_period' : 'fields.script.period',
        deviceTypes: DTU_DEVICE_TYPES,
        hidden: beyondModel,
      },
      port: {
        type: 'select',
        options: scriptPortOptions,
        instruction: Command.ItermPort,
        dataPath: `script[${slot}].port`,
        label: 'fields.script.port',
        deviceTypes: DTU_DEVICE_TYPES,
        readonly: (_config, deviceType) => isHeartbeat || slot >= getDtuScriptCount(deviceType),
        hidden: (config) => isHeartbeat || beyondModel(config),
      },
    }
  }
  return node
}
