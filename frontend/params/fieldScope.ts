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

const PORT_FIELDS: readonly number[] = [Command.Baud, Command.DataBit, Command.StopBit, Command.ParityBit]
const SCRIPT_SLOT_FIELDS: readonly number[] = [Command.ItermScript, Command.ItermSwitch, Command.ItermPeriod, Command.ItermPort]

/** The section of the field that instruction `instr` writes at `index`; none for a field of its own. */
export function fieldScope(instr: number, index: number, deviceType: unknown): FieldScope | undefined {
  if (PORT_FIELDS.includes(instr)) return { key: uartPortLabel(deviceType, index) }
  if (!SCRIPT_SLOT_FIELDS.includes(instr)) return undefined
  return index === 0 ? { key: 'fields.script.item_label_heartbeat' } : { key: 'fields.script.item_label_index', values: { index } }
}
