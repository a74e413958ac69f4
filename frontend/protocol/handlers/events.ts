// The emergency alarm's event settings: how an alarm ends, the alarm period, the heartbeat
// period and the alarm time-out.
import { readU24BE, writeU24BE } from '../byteFields'
import { Command } from '../commands'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'

const EVENT_ORDER_LENGTH = 8

export const handleEventOrder: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const event = context.protocol_param.event
    command.data = [event.mode, event.pkg_period, ...writeU24BE(event.cycle_period), ...writeU24BE(event.sostimeout)]
    return
  }
  const data = command.data
  if (data.length < EVENT_ORDER_LENGTH) return
  context.update_protocol_param((param) => {
    param.event.mode = data[0] as number
    param.event.pkg_period = data[1] as number
    param.event.cycle_period = readU24BE(data, 2)
    param.event.sostimeout = readU24BE(data, 5)
  })
}

registerInstructionHandler(Command.EventOrder, handleEventOrder)
