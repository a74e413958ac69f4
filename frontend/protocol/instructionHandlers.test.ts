import { describe, expect, it } from 'vitest'
import { ProtocolParam } from '../params/protocolParam'
import { DeviceType } from '../params/deviceTypes'
import { Command } from './commands'
import { handleDevType } from './handlers/devType'
import { dispatchInstruction, instructionHandlers, registerInstructionHandler, type HandlerContext } from './instructionHandlers'
import { CommandData, DeviceState } from './records'
import { recordingLogger } from './testing/recordingLogger'

function context() {
  const log = recordingLogger()
  const errors: [number, number][] = []
  let published = 0
  const ctx: HandlerContext = {
    protocol_param: new ProtocolParam(),
    device_state: new DeviceState(),
    log,
    update_protocol_param: (change) => {
      change(ctx.protocol_param)
      published += 1
    },
    add_error: (command, code) => errors.push([command, code]),
  }
  return { ctx, log, errors, published: () => published }
}

const frame = (instr: number, data: number[]) => new CommandData({ instr, data })

describe('dispatchInstruction', () => {
  it('drops a command without data silently', () => {
    const { ctx, log } = context()
    dispatchInstruction(ctx, frame(Command.DevEui, []))
    expect(log.lines).toEqual([])
  })

  it('warns about an instruction without a handler', () => {
    const { ctx, log } = context()
    dispatchInstruction(ctx, frame(Command.ItermRemoteCode, [1]))
    expect(log.texts('warn')).toEqual(['未知或未实现的指令: 0x37'])
  })

  it.each([
    { data: [0, 5], errors: [], woke: true },
    { data: [0x11], errors: [[0x11, 255]], woke: false },
    { data: [0x11, 0], errors: [[0x11, 0]], woke: false },
  ])('treats Reply $data', ({ data, errors, woke }) => {
    const { ctx, log, errors: reported } = context()
    dispatchInstruction(ctx, frame(Command.Reply, data))
    expect(reported).toEqual(errors)
    expect(log.has('唤醒成功', 'info')).toBe(woke)
  })

  it('accepts the device-side instructions without a message', () => {
    const { ctx, log } = context()
    for (const code of [Command.Reset, Command.Ota, Command.OtaState, Command.RtuRelayCtrl]) dispatchInstruction(ctx, frame(code, [1]))
    expect(log.lines).toEqual([])
  })

  it('replaces a handler registered again', () => {
    const calls: string[] = []
    const code = 0x36
    registerInstructionHandler(code, () => calls.push('first'))
    registerInstructionHandler(code, () => calls.push('second'))
    dispatchInstruction(context().ctx, frame(code, [1]))
    expect(calls).toEqual(['second'])
    instructionHandlers.delete(code)
  })
})

describe('device type handler', () => {
  it('reshapes the tree once for a new type and publishes nothing for the same type', () => {
    const { ctx, published } = context()
    handleDevType(ctx, frame(Command.DevType, [DeviceType.RtuKm42]))
    expect(ctx.protocol_param.info.dev_type).toBe(DeviceType.RtuKm42)
    expect(ctx.protocol_param.script).toHaveLength(5)
    handleDevType(ctx, frame(Command.DevType, [DeviceType.RtuKm42]))
    expect(published()).toBe(1)
  })

  it('writes the tree type', () => {
    const { ctx } = context()
    ctx.protocol_param.info.dev_type = DeviceType.Sos
    const command = new CommandData({ instr: Command.DevType, is_set: true, data: [0] })
    handleDevType(ctx, command)
    expect(command.data).toEqual([DeviceType.Sos])
  })
})
