import { describe, expect, it } from 'vitest'
import { DeviceType } from '../../params/deviceTypes'
import { ProtocolParam } from '../../params/protocolParam'
import { RtuAnalogChangeFlag, RtuDiscreteChangeFlag, RtuEventSourceIndex } from '../../components/rtu/rtuEnums'
import { ensureRtuEventConfig } from '../../params/rtuEventConfig'
import { Command } from '../commands'
import { handlerHarness } from '../testing/handlerHarness'

describe('ensureRtuEventConfig', () => {
  it('gives an empty tree four of each record with their defaults, and nothing more when run again', () => {
    const tree = ensureRtuEventConfig(new ProtocolParam({ heartbeat_interval: Number.NaN }))
    expect(tree.relays).toHaveLength(4)
    expect(tree.relays.every((relay) => relay.rules.length === 4 && relay.rules.every((rule) => !rule.enable))).toBe(true)
    expect(tree.analogs.map((a) => [a.lower_limit, a.upper_limit])).toEqual([[4000, 20000], [4000, 20000], [0, 10000], [0, 10000]])
    expect(tree.inputs).toHaveLength(4)
    expect(tree.heartbeat_interval).toBe(60)
    const before = JSON.stringify(tree)
    ensureRtuEventConfig(tree)
    expect(JSON.stringify(tree)).toBe(before)
  })
})

describe('RTU base record', () => {
  it.each([
    { interval: 5, data: [0, 0, 10, 0, 0, 0, 0, 0] },
    { interval: 100000, data: [0x01, 0x51, 0x80, 0, 0, 0, 0, 0] },
    { interval: 'x', data: [0, 0, 60, 0, 0, 0, 0, 0] },
  ])('writes an interval of $interval', ({ interval, data }) => {
    const { param, write } = handlerHarness(DeviceType.RtuKm42)
    param.heartbeat_interval = interval as number
    expect(write(Command.RtuBase)).toEqual(data)
  })

  it('reads the interval and ignores seven bytes', () => {
    const { param, read } = handlerHarness(DeviceType.RtuKm42)
    read(Command.RtuBase, [0, 0, 120, 0, 0, 0, 0, 0])
    read(Command.RtuBase, [0, 0, 30, 0, 0, 0, 0])
    expect(param.heartbeat_interval).toBe(120)
  })
})

describe('relay general record', () => {
  it('writes relay 1 with its period rounded to whole seconds', () => {
    const { param, write } = handlerHarness(DeviceType.RtuKm42)
    ensureRtuEventConfig(param)
    Object.assign(param.relays[1]!, { timer_period_ms: 2500, pulse_ms: 300, timer_enabled: true, timer_action: 2, default_mode: 2, monitor_mode: 1, change_flags: 0 })
    expect(write(Command.RtuRelayGeneral, 1)).toEqual([1, 1, 1, 2, 0x01, 0x2c, 1, 2, 0, 0, 3, 1, 3])
  })

  it('reads relay 2, keeping its rules, with flags 0 as both edges; 12 bytes are ignored', () => {
    const { param, read, publications } = handlerHarness(DeviceType.RtuKm42)
    read(Command.RtuRelayGeneral, [2, 0, 1, 1, 0x03, 0xe8, 1, 3, 0, 0, 5, 1, 0])
    expect(param.relays[2]).toMatchObject({ enabled: false, allow_remote_ctrl: true, default_mode: 1, pulse_ms: 1000, timer_enabled: true, timer_action: 3, timer_period_ms: 5000, monitor_mode: 1, change_flags: RtuDiscreteChangeFlag.Both })
    expect(param.relays[2]?.rules).toHaveLength(4)
    read(Command.RtuRelayGeneral, [2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0])
    read(Command.RtuRelayGeneral, [4, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0])
    expect(publications()).toBe(1)
  })

  it('refuses a write for a relay the tree has no record of', () => {
    const { write } = handlerHarness(DeviceType.RtuKm42)
    expect(() => write(Command.RtuRelayGeneral, 4)).toThrow(/no relay record 4/)
  })
})

describe('relay linkage rules', () => {
  it.each([
    { source: RtuEventSourceIndex.Av1, flags: RtuAnalogChangeFlag.DeltaAlarm, sent: RtuAnalogChangeFlag.HighAlarm },
    { source: RtuEventSourceIndex.Di2, flags: 0, sent: RtuDiscreteChangeFlag.Both },
    { source: RtuEventSourceIndex.Relay1, flags: 2, sent: 2 },
  ])('writes index 6 as relay 1 rule 2 with source $source flags $flags as $sent', ({ source, flags, sent }) => {
    const { param, write } = handlerHarness(DeviceType.RtuKm42)
    ensureRtuEventConfig(param)
    param.relays[1]!.rules[2] = { enable: true, source_index: source, change_flags: flags, action: 5 }
    expect(write(Command.RtuRelayLinkage, 6)).toEqual([1, 2, 1, source, sent, 5])
  })

  it('reads a rule into its place and ignores one out of range', () => {
    const { param, read, publications } = handlerHarness(DeviceType.RtuKm42)
    read(Command.RtuRelayLinkage, [3, 1, 1, RtuEventSourceIndex.Di1, 0, 1])
    expect(param.relays[3]?.rules[1]).toEqual({ enable: true, source_index: 4, change_flags: 3, action: 1 })
    read(Command.RtuRelayLinkage, [3, 4, 1, 4, 0, 1])
    read(Command.RtuRelayLinkage, [3, 1, 1, 4, 0])
    expect(publications()).toBe(1)
  })

  it('refuses a rule index beyond the four relays', () => {
    const { write } = handlerHarness(DeviceType.RtuKm42)
    expect(() => write(Command.RtuRelayLinkage, 16)).toThrow(/no linkage rule 16/)
  })
})

describe('analog records', () => {
  it.each([
    { channel: 0, upper: 30000, lower: 100, stored: [20000, 4000] },
    { channel: 2, upper: 0, lower: 0, stored: [1, 0] },
  ])('reads channel $channel with limits held to its range', ({ channel, upper, lower, stored }) => {
    const { param, read } = handlerHarness(DeviceType.RtuKm42)
    const i32 = (v: number) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255]
    read(Command.RtuAnalog, [channel, 1, 7, 0, ...i32(upper), ...i32(lower), 0, 0, 0x03, 0xe8, 0, 40])
    expect(param.analogs[channel]).toEqual({ enabled: true, monitor_mode: 7, upper_limit: stored[0], lower_limit: stored[1], delta_threshold: 1000, hysteresis: 40 })
  })

  it.each([
    { hysteresis: 900, sent: [0x01, 0xf4] },
    { hysteresis: undefined, sent: [0, 50] },
  ])('writes a hysteresis of $hysteresis', ({ hysteresis, sent }) => {
    const { param, write } = handlerHarness(DeviceType.RtuKm42)
    ensureRtuEventConfig(param)
    param.analogs[3]!.hysteresis = hysteresis as number
    const data = write(Command.RtuAnalog, 3)
    expect(data).toHaveLength(18)
    expect(data.slice(0, 4)).toEqual([3, 1, 0, 0])
    expect(data.slice(16)).toEqual(sent)
  })

  it('ignores a 17-byte record', () => {
    const { read, publications } = handlerHarness(DeviceType.RtuKm42)
    read(Command.RtuAnalog, Array(17).fill(0))
    expect(publications()).toBe(0)
  })
})

describe('input records and script event triggers', () => {
  it.each([
    { data: [4, 1, 1, 2], stored: undefined },
    { data: [1, 1, 5, 0], stored: { enabled: true, monitor_mode: 0, change_flags: 3 } },
    { data: [1, 0, 1, 2, 0], stored: undefined },
  ])('reads input $data', ({ data, stored }) => {
    const { param, read } = handlerHarness(DeviceType.RtuKm42)
    read(Command.RtuInput, data)
    if (stored) expect(param.inputs[data[0]!]).toEqual(stored)
    else expect(param.inputs).toEqual([])
  })

  it('writes an input', () => {
    const { param, write } = handlerHarness(DeviceType.RtuKm42)
    ensureRtuEventConfig(param)
    Object.assign(param.inputs[1]!, { enabled: false, monitor_mode: 1, change_flags: 2 })
    expect(write(Command.RtuInput, 1)).toEqual([1, 0, 1, 2])
  })

  it('reads a trigger on Relay1 with flags 0 as both edges, and writes it back', () => {
    const { param, read, write } = handlerHarness(DeviceType.RtuKm42)
    read(Command.ItermRemoteInoutput, [2, 1, 8, 0, 0])
    expect(param.script_events[2]).toEqual({ enable: true, source_index: 8, change_flags: 3 })
    expect(write(Command.ItermRemoteInoutput, 2)).toEqual([2, 1, 8, 0, 3])
  })

  it('refuses a trigger write for a slot without a trigger', () => {
    const { write } = handlerHarness(DeviceType.RtuKm42)
    expect(() => write(Command.ItermRemoteInoutput, 5)).toThrow(/no script event trigger 5/)
  })
})
