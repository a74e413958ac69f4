// Every instruction has at most one handler, and it serves both directions: on a write it
// replaces the command's data ([index]) with the instruction's payload built from the tree; on
// a read it parses the device's data into the tree. Handlers never send and never wait. The
// engine hands every received instruction to `dispatchInstruction`, which treats the device's
// `Reply` itself.
import type { ProtocolParam } from '../params/protocolParam'
import { Command, REPLY_CODE_MISSING } from './commands'
import type { ProtocolLogger } from './protocolLogger'
import type { CommandData, DeviceState } from './records'

export interface HandlerContext {
  protocol_param: ProtocolParam
  device_state: DeviceState
  log: ProtocolLogger
  /** Applies the change to the tree and publishes the result where the context says. */
  update_protocol_param(change: (param: ProtocolParam) => void): void
  /** Reports a `Reply` that refers to `command` with `code`; the context decides what it means. */
  add_error(command: number, code: number): void
}

export type InstructionHandler = (context: HandlerContext, command: CommandData) => void

export const instructionHandlers = new Map<number, InstructionHandler>()

/** Registering a code again replaces its handler. */
export function registerInstructionHandler(code: number, handler: InstructionHandler): void {
  instructionHandlers.set(code, handler)
}

export function handleReply(context: HandlerContext, command: CommandData): void {
  const [referenced, code] = command.data
  // Instruction 0 is the wake-up; its code is judged by the reply matching.
  if (referenced === Command.AnyOrder) {
    context.log.info('唤醒成功')
    return
  }
  context.add_error(referenced as number, code ?? REPLY_CODE_MISSING)
}

export function dispatchInstruction(context: HandlerContext, command: CommandData): void {
  if (command.data.length === 0) return
  if (command.instr === Command.Reply) {
    handleReply(context, command)
    return
  }
  const handler = instructionHandlers.get(command.instr)
  if (handler === undefined) {
    context.log.warn(`未知或未实现的指令: 0x${(command.instr & 0xff).toString(16).padStart(2, '0')}`)
    return
  }
  handler(context, command)
}

/** Instructions that are accepted without doing anything: their effect is on the device. */
const ACCEPTED_WITHOUT_ACTION = [Command.Reset, Command.Ota, Command.OtaState, Command.RtuRelayCtrl]
for (const code of ACCEPTED_WITHOUT_ACTION) registerInstructionHandler(code, () => {})
