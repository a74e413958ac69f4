// Where the form shows a field that several ports or slots share: the port or the script slot
// whose section holds it. A message that names such a field names its section too, so the
// technician can tell the two ports' "Baud Rate" apart.
import { Command } from '../protocol/commands'
import { uartPortLabel } from './configFieldRules'

/** A catalog key with its values. */
export interface FieldScope {
  key: string
  values?: Record<string, unknown>
}

/** The settings of one serial port, written by port. */
export const UART_LINE_INSTRUCTIONS: readonly number[] = [Command.Baud, Command.DataBit, Command.StopBit, Command.ParityBit]
/** The settings of one script slot, written by slot. */
export const SCRIPT_SLOT_INSTRUCTIONS: readonly number[] = [Command.ItermScript, Command.ItermSwitch, Command.ItermPeriod, Command.ItermPort]

/** The section of the field that instruction `instr` writes at `index`; none for a field of its own. */
export function fieldScope(instr: number, index: number, deviceType: unknown): FieldScope | undefined {
  if (UART_LINE_INSTRUCTIONS.includes(instr)) return { key: uartPortLabel(deviceType, index) }
  if (!SCRIPT_SLOT_INSTRUCTIONS.includes(instr)) return undefined
  return index === 0 ? { key: 'fields.script.item_label_heartbeat' } : { key: 'fields.script.item_label_index', values: { index } }
}
