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
    { hysteresis: null, sent: [0, 50] },
    { hysteresis: '', sent: [0, 50] },
    { hysteresis: 0, sent: [0, 0] },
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

  it.each([
    { held: [], slot: 2 },
    { held: [{ enable: true, source_index: 5, change_flags: 2 }], slot: 4 },
  ])('writes slot $slot with a default trigger when $held.length are held', ({ held, slot }) => {
    const { param, write } = handlerHarness(DeviceType.RtuKm42)
    param.script_events = held
    expect(write(Command.ItermRemoteInoutput, slot)).toEqual([slot, 0, 0, 0, 1])
    expect(param.script_events[slot]).toEqual({ enable: false, source_index: 0, change_flags: 1 })
  })

  it('refuses a trigger write for a slot the device does not have', () => {
    const { write } = handlerHarness(DeviceType.RtuKm42)
    expect(() => write(Command.ItermRemoteInoutput, 5)).toThrow(/no script event trigger 5/)
  })
})

describe('values that the records hold within what the device understands', () => {
  const i32 = (v: number) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255]

  it.each([
    { name: 'a timer period of 1.5 s is sent as 2 s', change: { timer_period_ms: 1500 }, at: [8, 11], sent: [0, 0, 2] },
    { name: 'a monitor mode 2 is sent as Off', change: { monitor_mode: 2 }, at: [11, 12], sent: [0] },
    { name: 'change flags 0 are sent as both edges', change: { change_flags: 0 }, at: [12, 13], sent: [3] },
  ])('$name', ({ change, at, sent }) => {
    const { param, write } = handlerHarness(DeviceType.RtuKm42)
    ensureRtuEventConfig(param)
    Object.assign(param.relays[0]!, change)
    expect(write(Command.RtuRelayGeneral, 0).slice(at[0], at[1])).toEqual(sent)
  })

  it('reads a timer period of 2 s back as 2000 ms', () => {
    const { param, read } = handlerHarness(DeviceType.RtuKm42)
    read(Command.RtuRelayGeneral, [0, 1, 1, 0, 0, 100, 0, 0, 0, 0, 2, 0, 3])
    expect(param.relays[0]?.timer_period_ms).toBe(2000)
  })

  it.each([
    { source: RtuEventSourceIndex.Di1, flags: 0, sent: 3 },
    { source: RtuEventSourceIndex.Ai2, flags: RtuAnalogChangeFlag.DeltaAlarm, sent: 1 },
  ])('a linkage rule on source $source with flags $flags is sent with $sent', ({ source, flags, sent }) => {
    const { param, write } = handlerHarness(DeviceType.RtuKm42)
    ensureRtuEventConfig(param)
    param.relays[0]!.rules[0] = { enable: true, source_index: source, change_flags: flags, action: 1 }
    expect(write(Command.RtuRelayLinkage, 0)[4]).toBe(sent)
  })

  it('decodes a 7-byte linkage reply from its first six bytes', () => {
    const { param, read } = handlerHarness(DeviceType.RtuKm42)
    read(Command.RtuRelayLinkage, [0, 3, 1, RtuEventSourceIndex.Av1, 2, 4, 99])
    expect(param.relays[0]?.rules[3]).toEqual({ enable: true, source_index: 2, change_flags: 2, action: 4 })
  })

  it('masks an analog monitor value of 15 to 7 and writes a hysteresis of 800 as 500', () => {
    const { param, write } = handlerHarness(DeviceType.RtuKm42)
    ensureRtuEventConfig(param)
    Object.assign(param.analogs[0]!, { monitor_mode: 15, hysteresis: 800 })
    const data = write(Command.RtuAnalog, 0)
    expect(data[2]).toBe(7)
    expect(data.slice(16)).toEqual([0x01, 0xf4])
  })

  it.each([
    { channel: 0, upper: 3000, lower: 5000, stored: { upper_limit: 4001, lower_limit: 4000 } },
    { channel: 2, upper: 20000, lower: -5, stored: { upper_limit: 10000, lower_limit: 0 } },
  ])('reads channel $channel with upper $upper and lower $lower as $stored', ({ channel, upper, lower, stored }) => {
    const { param, read } = handlerHarness(DeviceType.RtuKm42)
    read(Command.RtuAnalog, [channel, 1, 0, 0, ...i32(upper), ...i32(lower), 0, 0, 0, 10, 0x03, 0x20])
    expect(param.analogs[channel]).toMatchObject({ ...stored, hysteresis: 800 })
  })

  it('fills the triggers before slot 3 with defaults when only one is held', () => {
    const { param, read } = handlerHarness(DeviceType.RtuKm42)
    param.script_events = [{ enable: true, source_index: 5, change_flags: 2 }]
    read(Command.ItermRemoteInoutput, [3, 1, RtuEventSourceIndex.Ai1, 0, 4])
    expect(param.script_events).toEqual([
      { enable: true, source_index: 5, change_flags: 2 },
      { enable: false, source_index: 0, change_flags: 1 },
      { enable: false, source_index: 0, change_flags: 1 },
      { enable: true, source_index: 0, change_flags: 1 },
    ])
  })

  it.each([
    { name: 'a 14-byte relay record', instr: Command.RtuRelayGeneral, data: [0, ...Array(13).fill(1)] },
    { name: 'a relay index of 4', instr: Command.RtuRelayGeneral, data: [4, ...Array(12).fill(1)] },
    { name: 'an input index of 4', instr: Command.RtuInput, data: [4, 1, 1, 1] },
    { name: 'an analog channel of 4', instr: Command.RtuAnalog, data: [4, ...Array(17).fill(0)] },
  ])('$name changes nothing', ({ instr, data }) => {
    const { read, publications } = handlerHarness(DeviceType.RtuKm42)
    read(instr, data)
    expect(publications()).toBe(0)
  })
})
