import { describe, expect, it } from 'vitest'
import { build_batch_frame, build_mixed_frames, estimateCommandReplyBytes, getEffectiveCommand } from './batching'
import { Command } from './commands'
import { CommandData } from './records'
import { formatHexForLog } from './textBytes'

const read = (instruction: number, index = 0) => new CommandData({ instr: Command.WakeOrGetConfig, data: [instruction, index] })
const set = (instruction: number, data: number[]) => new CommandData({ instr: instruction, is_set: true, data })

describe('batching', () => {
  it('packs two reads into one Batch frame', () => {
    const frames = build_batch_frame([read(0x11), read(0x12)])
    expect(frames.map((frame) => formatHexForLog(frame.buff))).toEqual(['CE DE FF 06 02 11 00 02 12 00 FA EC ED'])
    expect(frames[0]?.commands).toHaveLength(2)
  })

  it('gives one command a plain frame and no command no frame', () => {
    expect(build_batch_frame([read(Command.DevType)]).map((frame) => formatHexForLog(frame.buff))).toEqual(['CE DE 02 03 00 01 EC ED'])
    expect(build_batch_frame([])).toEqual([])
  })

  it('fits the 14 LoRaWAN reads into one frame', () => {
    const codes = [0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1b, 0x1c, 0x1d, 0x1e]
    const frames = build_batch_frame(codes.map((code) => read(code)))
    expect(frames).toHaveLength(1)
    expect(frames[0]?.buff).toHaveLength(7 + 14 * 3)
  })

  it('puts script contents four to a frame, by the estimated reply size', () => {
    const frames = build_batch_frame([1, 2, 3, 4, 5, 6, 7, 8, 9].map((slot) => read(Command.ItermScript, slot)))
    expect(frames.map((frame) => frame.commands.length)).toEqual([4, 4, 1])
  })

  it('closes a frame when the request would pass 200 bytes, and sends an oversized command alone', () => {
    const big = set(Command.ItermScript, Array<number>(195).fill(0x41))
    const frames = build_batch_frame([set(Command.Sf, [7]), big, set(Command.Adr, [1])])
    expect(frames.map((frame) => frame.commands.map((command) => command.instr))).toEqual([[Command.Sf], [Command.ItermScript], [Command.Adr]])
    expect(frames.every((frame) => frame.buff[2] === Command.Batch)).toBe(true)
  })

  it('keeps the channel writes of one sensor instruction in one frame when the 200 bytes run out', () => {
    // 14 window writes take 7 + 14 * 13 = 189 bytes: room for one channel write (10), not for three.
    const windows = Array.from({ length: 14 }, () => set(Command.Window, Array<number>(12).fill(0)))
    const channels = [0, 1, 2].map(() => set(Command.UpDown, [1, ...Array<number>(8).fill(0)]))
    const frames = build_batch_frame([...windows, ...channels, set(Command.Bias, [1, 0, 0, 0, 0])])
    expect(frames.map((frame) => frame.commands.map((command) => command.instr))).toEqual([
      Array(14).fill(Command.Window),
      [Command.UpDown, Command.UpDown, Command.UpDown, Command.Bias],
    ])
  })

  it('splits reads of the sensor instructions like any others', () => {
    const frames = build_batch_frame(Array.from({ length: 30 }, () => read(Command.UpDown, 1)))
    expect(frames.length).toBeGreaterThan(1)
  })

  it('frames RTU instructions and the device-model read alone, in order', () => {
    const frames = build_mixed_frames([read(Command.DevType), read(Command.RtuBase), read(Command.Debug)])
    expect(frames.map((frame) => formatHexForLog(frame.buff))).toEqual([
      'CE DE 02 03 00 01 EC ED',
      'CE DE 02 B0 00 B2 EC ED',
      'CE DE 02 05 00 07 EC ED',
    ])
    const withModel = build_mixed_frames([read(0x10), read(0x11), read(0x09), read(0x12)])
    expect(withModel.map((frame) => frame.buff[2])).toEqual([Command.Batch, Command.WakeOrGetConfig, Command.WakeOrGetConfig])
  })

  it.each([
    { commands: [read(0)], bytes: 6 + 1 + 245 },
    { commands: [read(Command.DevType)], bytes: 8 },
    { commands: [set(Command.Sf, [7]), set(Command.Debug, [])], bytes: 6 + 2 + 2 },
    { commands: [read(Command.RtuAnalog, 2)], bytes: 25 },
  ])('estimates the reply at $bytes bytes', ({ commands, bytes }) => {
    expect(estimateCommandReplyBytes(commands)).toBe(bytes)
  })

  it('takes the read instruction as the effective one', () => {
    expect(getEffectiveCommand(read(Command.DevEui))).toBe(Command.DevEui)
    expect(getEffectiveCommand(new CommandData({ instr: Command.WakeOrGetConfig }))).toBe(Command.WakeOrGetConfig)
    expect(getEffectiveCommand(set(Command.Sf, [7]))).toBe(Command.Sf)
  })
})
