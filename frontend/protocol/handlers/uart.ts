// The serial ports of DTUs and RTUs: line settings per port as codes, and the two power-up
// waits of the external device.
import { ensureUartCfg } from '../../params/paramShape'
import type { UartCfg } from '../../params/interfaceRecords'
import { readU16BE, writeU16BE } from '../byteFields'
import { Command } from '../commands'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'
import { refuseWrite, writeIndex } from './handlerSupport'

/** Baud codes of the `Baud` instruction. */
export const BAUD_BY_CODE: Readonly<Record<number, number>> = {
  16: 110, 17: 300, 18: 600, 1: 1200, 2: 2400, 3: 4800, 4: 9600, 5: 14400, 6: 19200, 7: 38400, 8: 43000, 9: 57600, 10: 76800, 11: 115200,
}

const LINE_SETTINGS: readonly [Command, keyof UartCfg][] = [
  [Command.Baud, 'baud'],
  [Command.DataBit, 'data'],
  [Command.StopBit, 'stop'],
  [Command.ParityBit, 'parity'],
]

function lineSettingHandler(field: keyof UartCfg): InstructionHandler {
  return (context, command) => {
    if (command.is_set) {
      const port = writeIndex(command)
      const entry = context.protocol_param.uart.cfg[port]
      if (entry === undefined) refuseWrite(command, `serial port ${port} does not exist`)
      command.data = [port, entry[field]]
      return
    }
    if (command.data.length < 2) return
    const [port, code] = command.data as [number, number]
    context.update_protocol_param((param) => (ensureUartCfg(param.uart.cfg, port)[field] = code))
  }
}

for (const [instruction, field] of LINE_SETTINGS) registerInstructionHandler(instruction, lineSettingHandler(field))

function waitHandler(field: 'wait_delay' | 'power_wait_time'): InstructionHandler {
  return (context, command) => {
    if (command.is_set) {
      command.data = writeU16BE(context.protocol_param.uart[field])
      return
    }
    if (command.data.length < 2) return
    const value = readU16BE(command.data, 0)
    context.update_protocol_param((param) => (param.uart[field] = value))
  }
}

registerInstructionHandler(Command.CollectionLatency, waitHandler('wait_delay'))
registerInstructionHandler(Command.PowerWaitTime, waitHandler('power_wait_time'))
