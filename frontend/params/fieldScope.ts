// Where the form shows a field that several ports, slots or RTU records share: the port, the
// script slot, or the RTU output, analog channel or input whose settings hold it, named as the
// board page names them. A message that names such a field names its section too, so the
// technician can tell the two ports' "Baud Rate", or two relays' "Rule #3", apart.
import { Command } from '../protocol/commands'
import { uartPortLabel } from './configFieldRules'
import { getRtuCapabilities, type RtuCapabilities } from './rtuCapabilities'
import { LINKAGE_RULE_COUNT } from './rtuComparableForm'
import { outputKeys } from './rtuFieldLabels'

/**
 * A catalog key with its values. The values fill the field's labels too, where a label names the
 * field's place within its section (a linkage rule's number).
 */
export interface FieldScope {
  key: string
  values?: Record<string, unknown>
}

/** The settings of one serial port, written by port. */
export const UART_LINE_INSTRUCTIONS: readonly number[] = [Command.Baud, Command.DataBit, Command.StopBit, Command.ParityBit]
/** The settings of one script slot, written by slot. */
export const SCRIPT_SLOT_INSTRUCTIONS: readonly number[] = [Command.ItermScript, Command.ItermSwitch, Command.ItermPeriod, Command.ItermPort]

/** "Relay 2" on a relay board, "Voltage Output 2" on a switched-output board. */
function outputScope(capabilities: RtuCapabilities, slot: number, values: Record<string, unknown> = {}): FieldScope {
  return { key: `${outputKeys(capabilities)}.channel`, values: { id: slot + 1, ...values } }
}

/** Current inputs and voltage inputs are numbered apart, as the board's AI and AV terminals are. */
function analogScope(capabilities: RtuCapabilities, slot: number): FieldScope | undefined {
  const current = capabilities.aiSlots.indexOf(slot)
  if (current >= 0) return { key: 'rtu_config.analog.current_channel', values: { id: current + 1 } }
  const voltage = capabilities.avSlots.indexOf(slot)
  return voltage >= 0 ? { key: 'rtu_config.analog.voltage_channel', values: { id: voltage + 1 } } : undefined
}

function rtuRecordScope(instr: number, index: number, capabilities: RtuCapabilities): FieldScope | undefined {
  switch (instr) {
    case Command.RtuRelayGeneral:
      return outputScope(capabilities, index)
    case Command.RtuRelayLinkage:
      return outputScope(capabilities, Math.floor(index / LINKAGE_RULE_COUNT), { rule: (index % LINKAGE_RULE_COUNT) + 1 })
    case Command.RtuAnalog:
      return analogScope(capabilities, index)
    case Command.RtuInput:
      return { key: 'rtu_config.input.channel', values: { id: index + 1 } }
    default:
      return undefined
  }
}

/** The section of the field that instruction `instr` writes at `index`; none for a field of its own. */
export function fieldScope(instr: number, index: number, deviceType: unknown): FieldScope | undefined {
  if (UART_LINE_INSTRUCTIONS.includes(instr)) return { key: uartPortLabel(deviceType, index) }
  if (SCRIPT_SLOT_INSTRUCTIONS.includes(instr) || instr === Command.ItermRemoteInoutput) {
    return index === 0 ? { key: 'fields.script.item_label_heartbeat' } : { key: 'fields.script.item_label_index', values: { index } }
  }
  return rtuRecordScope(instr, index, getRtuCapabilities(deviceType))
}
