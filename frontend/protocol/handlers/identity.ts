// The device's identity: base information (type, versions, battery, region), the debug switches
// of the serial ports and the region.
import { normalizeParamShape } from '../../params/paramShape'
import { BASE_INFO_LONG_LENGTH } from '../batchSplitter'
import { Command } from '../commands'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'
import { readOnly } from './handlerSupport'

const BASE_INFO_SHORT_LENGTH = 6
/** From software version 2.0 on, the short form's devices speak LoRaWAN 1.0.4. */
const LORAWAN_104_FROM_SOFTWARE = 2

const dotted = (bytes: readonly number[]) => bytes.join('.')

export const handleBaseInfo: InstructionHandler = (context, command) => {
  if (command.is_set) readOnly(command)
  const data = command.data
  if (data.length >= BASE_INFO_LONG_LENGTH) {
    context.update_protocol_param((param) => {
      param.info.dev_type = data[0] as number
      param.info.version.lorawan = dotted(data.slice(1, 4))
      param.info.version.software = dotted(data.slice(4, 7))
      param.info.version.protocol = dotted(data.slice(7, 10))
      param.info.battery_level = data[10] as number
      param.info.region = data[11] as number
      normalizeParamShape(param)
    })
    return
  }
  if (data.length < BASE_INFO_SHORT_LENGTH) return
  const [type, protocol, major, minor, region, battery] = data as [number, number, number, number, number, number]
  context.update_protocol_param((param) => {
    param.info.dev_type = type
    param.info.version.protocol = String(protocol)
    param.info.version.software = `${major}.${minor}`
    param.info.version.lorawan = major + minor / 10 >= LORAWAN_104_FROM_SOFTWARE ? '1.0.4' : '1.0.3'
    param.info.region = region
    param.info.battery_level = battery
    normalizeParamShape(param)
  })
}

/** The upper four bits are always set; bits 0 and 1 switch the debug output of ports 0 and 1. */
const DEBUG_FIXED_BITS = 0xf0

export const handleDebug: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const { state0, state1 } = context.protocol_param.info.debug
    command.data = [DEBUG_FIXED_BITS | (state0 ? 1 : 0) | (state1 ? 2 : 0)]
    return
  }
  const byte = command.data[0] as number
  context.update_protocol_param((param) => {
    param.info.debug.state0 = (byte & 1) !== 0
    param.info.debug.state1 = (byte & 2) !== 0
  })
}

export const handleRegion: InstructionHandler = (context, command) => {
  if (command.is_set) {
    command.data = [context.protocol_param.info.region]
    return
  }
  context.update_protocol_param((param) => (param.info.region = command.data[0] as number))
}

registerInstructionHandler(Command.BaseInfo, handleBaseInfo)
registerInstructionHandler(Command.Debug, handleDebug)
registerInstructionHandler(Command.Region, handleRegion)
