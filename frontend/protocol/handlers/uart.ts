// The serial ports of DTUs and RTUs: line settings per port as the device's codes (baud 11 is
// 115200, data bits 1 is 8, parity 0 none, 1 odd, 2 even), and the two power-up waits of the
// external device.
import { ensureUartCfg } from '../../params/paramShape'
import type { UartCfg } from '../../params/interfaceRecords'
import { readU16BE, writeU16BE } from '../byteFields'
import { Command } from '../commands'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'
import { refuseWrite, writeIndex } from './handlerSupport'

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
