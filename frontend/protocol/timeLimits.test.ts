import { describe, expect, it } from 'vitest'
import { build_mixed_frames } from './batching'
import { Command } from './commands'
import { build_frame } from './frameCodec'
import { CommandData } from './records'
import { getCommonTimeoutMs, getSensorRealtimeTimeoutMs, type LinkSpeed, type TimeoutKind } from './timeLimits'

const wake = new CommandData({ instr: Command.WakeOrGetConfig, data: [0, 0] })
const wakeFrame = { buff: build_frame(Command.WakeOrGetConfig, [0, 0]), commands: [wake] }
const readOf = (instruction: number, index = 0) => build_mixed_frames([new CommandData({ instr: Command.WakeOrGetConfig, data: [instruction, index] })])[0]!

describe('time limits', () => {
  it.each<{ frame: typeof wakeFrame; kind: TimeoutKind; link: LinkSpeed; ms: number }>([
    { frame: wakeFrame, kind: 'wake', link: { transportKind: 'serial', currentBaudRate: 115200 }, ms: 500 },
    { frame: wakeFrame, kind: 'wake', link: { transportKind: 'serial', currentBaudRate: 9600 }, ms: 596 },
    { frame: wakeFrame, kind: 'wake', link: { transportKind: 'serial', currentBaudRate: 1200 }, ms: 1500 },
    { frame: wakeFrame, kind: 'wake', link: { transportKind: 'bluetooth', linkBaudRate: 115200 }, ms: 500 },
    { frame: readOf(Command.DevType), kind: 'heartbeat', link: { transportKind: 'serial', currentBaudRate: 115200 }, ms: 277 },
    { frame: readOf(Command.DevType), kind: 'heartbeat', link: {}, ms: 277 },
    { frame: readOf(Command.DevType), kind: 'heartbeat', link: { currentBaudRate: 0 }, ms: 277 },
    { frame: readOf(Command.RtuAnalog, 2), kind: 'read', link: { currentBaudRate: 115200 }, ms: 438 },
    { frame: readOf(Command.RtuAnalog, 2), kind: 'heartbeat', link: { currentBaudRate: 115200 }, ms: 278 },
  ])('$kind over $link is $ms ms', ({ frame, kind, link, ms }) => {
    expect(getCommonTimeoutMs(frame, kind, link)).toBe(ms)
  })

  it.each([
    { uart: undefined, ms: 4000 },
    { uart: { power_wait_time: 3000, wait_delay: 1000 }, ms: 4800 },
    { uart: { power_wait_time: -5, wait_delay: 'x' }, ms: 4000 },
  ])('a live sensor read waits $ms ms', ({ uart, ms }) => {
    expect(getSensorRealtimeTimeoutMs(uart)).toBe(ms)
  })
})
