// `DevType` (0x03), one byte: the device type. A new type reshapes the tree's lists for it;
// the same type again changes and publishes nothing.
import { normalizeParamShape } from '../../params/paramShape'
import { Command } from '../commands'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'

export const handleDevType: InstructionHandler = (context, command) => {
  if (command.is_set) {
    command.data = [context.protocol_param.info.dev_type]
    return
  }
  const type = command.data[0]
  if (type === undefined || type === context.protocol_param.info.dev_type) return
  context.update_protocol_param((param) => {
    param.info.dev_type = type
    normalizeParamShape(param)
  })
}

registerInstructionHandler(Command.DevType, handleDevType)
