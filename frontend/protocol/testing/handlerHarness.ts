// Drives the registered handlers directly: a context over a tree of the given device type that
// counts publications, a read of reply data and a write that answers the built payload.
import { normalizeParamShape } from '../../params/paramShape'
import { ProtocolParam } from '../../params/protocolParam'
import '../handlers'
import { dispatchInstruction, type HandlerContext } from '../instructionHandlers'
import { CommandData, DeviceState } from '../records'
import { recordingLogger } from './recordingLogger'

export function handlerHarness(deviceType = 0) {
  const log = recordingLogger()
  let publications = 0
  const param = new ProtocolParam()
  param.info.dev_type = deviceType
  normalizeParamShape(param)
  const ctx: HandlerContext = {
    protocol_param: param,
    device_state: new DeviceState(),
    log,
    update_protocol_param: (change) => {
      change(ctx.protocol_param)
      publications += 1
    },
    add_error: () => {},
  }
  return {
    ctx,
    log,
    param,
    publications: () => publications,
    read(instr: number, data: number[], responseIndex?: number): void {
      const command = new CommandData({ instr, data })
      if (responseIndex !== undefined) command.responseIndex = responseIndex
      dispatchInstruction(ctx, command)
    },
    write(instr: number, index = 0): number[] {
      const command = new CommandData({ instr, is_set: true, data: [index] })
      dispatchInstruction(ctx, command)
      return command.data
    },
  }
}

/** The four bytes of a big-endian single-precision float. */
export function f32(value: number): number[] {
  const view = new DataView(new ArrayBuffer(4))
  view.setFloat32(0, value, false)
  return [0, 1, 2, 3].map((i) => view.getUint8(i))
}
