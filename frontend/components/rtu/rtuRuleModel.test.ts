import { describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../../params/deviceTypes'
import { getRtuCapabilities } from '../../params/rtuCapabilities'
import { RtuEventSourceIndex, RtuRelayAction } from './rtuEnums'
import { setDirection, setLowerLimit, setTimerPeriodSeconds, setUpperLimit, renormalizedFlags, timerPeriodSeconds, triggerSourceOptions } from './rtuRuleEdits'
import { exportRtuRuleModel, importRtuRuleModel, validateRtuRuleExport } from './rtuRuleModel'
import { RtuRuleSync } from './rtuRuleSync'

const KM44 = getRtuCapabilities(DeviceType.RtuKm44)
const KM41 = getRtuCapabilities(DeviceType.RtuKm41)
const label = (slot: number) => `Relay ${slot + 1}`

describe('importing the rule model', () => {
  it.each([
    { stored: 5, shown: 10 },
    { stored: undefined, shown: 60 },
    { stored: 100000, shown: 86400 },
  ])('shows a stored uplink period of $stored as $shown', ({ stored, shown }) => {
    expect(importRtuRuleModel({ heartbeat_interval: stored }).heartbeat_interval).toBe(shown)
  })

  it('takes a relay of the older shape', () => {
    const model = importRtuRuleModel({ relays: [{ allow_remote: false, timer_ms: 3000 }] })
    expect(model.relays[0]).toMatchObject({ allow_remote_ctrl: false, timer_period_ms: 3000, pulse_ms: 3000, enabled: true })
    expect(model.relays[1]).toMatchObject({ allow_remote_ctrl: true, timer_period_ms: 1000, pulse_ms: 1000 })
  })

  it('builds four rules per relay, four of each record, from an empty tree', () => {
    const model = importRtuRuleModel({})
    expect(model.relays.map((relay) => relay.rules.length)).toEqual([4, 4, 4, 4])
    expect(model.relays[0]!.rules[0]).toEqual({ enable: false, source_index: 0, action: RtuRelayAction.On, change_flags: 1 })
    expect(model.analogs.map((a) => [a.lower_limit, a.upper_limit, a.delta_threshold])).toEqual([[4000, 20000, 1000], [4000, 20000, 1000], [0, 10000, 500], [0, 10000, 500]])
    expect(model.inputs).toHaveLength(4)
  })

  it('fits stored limits, threshold and hysteresis to the channel', () => {
    const model = importRtuRuleModel({ analogs: [{ upper_limit: 3000, lower_limit: 5000, delta_threshold: 99999, hysteresis: 800, monitor_mode: 15 }] })
    expect(model.analogs[0]).toEqual({ enabled: true, upper_limit: 4001, lower_limit: 4000, delta_threshold: 20000, hysteresis: 500, monitor_mode: 7 })
  })
})

describe('exporting and validating', () => {
  it('turns monitoring off when no direction is left and writes flags 0 as both', () => {
    const model = importRtuRuleModel({})
    model.inputs[0] = { enabled: true, monitor_mode: 1, change_flags: 0 }
    expect(exportRtuRuleModel(model).inputs[0]).toEqual({ enabled: true, monitor_mode: 0, change_flags: 3 })
  })

  it('refuses a pulse timer whose pulse is not shorter than its period, with the output named', () => {
    const model = importRtuRuleModel({})
    Object.assign(model.relays[1]!, { timer_enabled: true, timer_action: RtuRelayAction.PulseOn })
    expect(validateRtuRuleExport(exportRtuRuleModel(model), KM44, label)).toEqual({ key: 'rtu_config.relay.timer_pulse_conflict_error', params: { channel: 'Relay 2' } })
    model.relays[1]!.pulse_ms = 500
    expect(validateRtuRuleExport(exportRtuRuleModel(model), KM44, label)).toBeUndefined()
  })

  it('checks the limits of the model\'s analog slots only, in slot order', () => {
    const model = importRtuRuleModel({})
    model.analogs[1]!.lower_limit = 30000
    model.analogs[3]!.lower_limit = 20000
    expect(validateRtuRuleExport(exportRtuRuleModel(model), KM44, label)?.params).toEqual({ id: 2 })
    expect(validateRtuRuleExport(exportRtuRuleModel(model), KM41, label)).toBeUndefined()
  })
})

describe('editing', () => {
  it('ticking both directions of an input and clearing them leaves it off with flags 3 on export', () => {
    const model = importRtuRuleModel({})
    const input = model.inputs[0]!
    setDirection(input, 1, true)
    setDirection(input, 2, true)
    expect(input).toMatchObject({ monitor_mode: 1, change_flags: 3 })
    setDirection(input, 1, false)
    setDirection(input, 2, false)
    expect(input.monitor_mode).toBe(0)
    expect(exportRtuRuleModel(model).inputs[0]).toMatchObject({ monitor_mode: 0, change_flags: 3 })
  })

  it.each([
    { name: 'lower 20000 under an upper of 20000 on AI1', channel: 0, edit: setLowerLimit, value: 20000, limits: { upper_limit: 20000, lower_limit: 19999 } },
    { name: 'upper 0 over a lower of 0 on AV1', channel: 2, edit: setUpperLimit, value: 0, limits: { upper_limit: 1, lower_limit: 0 } },
    { name: 'an upper limit that is no number on AV1', channel: 2, edit: setUpperLimit, value: 'x', limits: { upper_limit: 10000, lower_limit: 0 } },
  ])('$name', ({ channel, edit, value, limits }) => {
    const analog = importRtuRuleModel({}).analogs[channel]!
    edit(channel, analog, value)
    expect(analog).toMatchObject(limits)
  })

  it('shows the timer period in seconds and stores whole seconds', () => {
    const relay = importRtuRuleModel({ relays: [{ timer_period_ms: 2600 }] }).relays[0]!
    expect(timerPeriodSeconds(relay)).toBe(3)
    setTimerPeriodSeconds(relay, 0.2)
    expect(relay.timer_period_ms).toBe(1000)
  })

  it.each([
    { from: RtuEventSourceIndex.Di1, flags: 3, to: RtuEventSourceIndex.Ai1, kept: 3 },
    { from: RtuEventSourceIndex.Ai1, flags: 2, to: RtuEventSourceIndex.Di2, kept: 2 },
    { from: RtuEventSourceIndex.Di1, flags: 0, to: RtuEventSourceIndex.Ai1, kept: 1 },
    { from: RtuEventSourceIndex.Ai1, flags: 4, to: RtuEventSourceIndex.Di1, kept: 3 },
  ])('a trigger moving from $from with flags $flags to $to keeps $kept', ({ flags, to, kept }) => {
    expect(renormalizedFlags(to, flags)).toBe(kept)
  })

  it.each([
    { name: 'linkage rules on KM41', capabilities: KM41, outputs: false, terminals: ['AI1', 'AV1', 'DI1', 'DI2'] },
    { name: 'script events on KM41', capabilities: KM41, outputs: true, terminals: ['AI1', 'AV1', 'DI1', 'DI2', 'DO1', 'DO2'] },
    { name: 'linkage rules on KM44', capabilities: KM44, outputs: false, terminals: ['AI1', 'AI2', 'AV1', 'AV2', 'DI1', 'DI2', 'DI3', 'DI4'] },
  ])('$name offer $terminals', ({ capabilities, outputs, terminals }) => {
    const options = triggerSourceOptions(capabilities, outputs)
    expect(options.map((option) => option.terminal)).toEqual(terminals)
    expect(options.find((option) => option.terminal === 'AV1')?.value).toBe(RtuEventSourceIndex.Av1)
  })
})

describe('synchronising with the page', () => {
  function harness() {
    const refuse = vi.fn()
    const emit = vi.fn()
    const sync = new RtuRuleSync({ capabilities: () => KM44, outputLabel: label, refuse, emit })
    return { sync, refuse, emit }
  }

  it('takes the parameters once and ignores a change that brings nothing new', () => {
    const { sync } = harness()
    const config: Record<string, unknown> = { heartbeat_interval: 120 }
    expect(sync.fromConfig(config)?.heartbeat_interval).toBe(120)
    expect(sync.fromConfig({ ...config })).toBeUndefined()
  })

  it('writes an edit into the parameters and emits it, but not its echo', () => {
    const { sync, emit } = harness()
    const config: Record<string, unknown> = {}
    const model = sync.fromConfig(config)!
    model.heartbeat_interval = 300
    expect(sync.fromEdit(model, config)).toBe(true)
    expect(config.heartbeat_interval).toBe(300)
    expect(emit).toHaveBeenCalledTimes(1)
    expect(sync.fromConfig(config)).toBeUndefined()
  })

  it('with the default times, a pulse timer is refused and nothing is emitted until the pulse is shorter', () => {
    const { sync, refuse, emit } = harness()
    const config: Record<string, unknown> = {}
    const model = sync.fromConfig(config)!
    Object.assign(model.relays[0]!, { timer_enabled: true, timer_action: RtuRelayAction.PulseToggle })
    expect(sync.fromEdit(model, config)).toBe(false)
    expect(refuse).toHaveBeenCalledTimes(1)
    expect(config.relays).toBeUndefined()
    model.relays[0]!.pulse_ms = 400
    expect(sync.fromEdit(model, config)).toBe(true)
    expect(emit).toHaveBeenCalledTimes(1)
    expect((config.relays as Array<{ pulse_ms: number }>)[0]!.pulse_ms).toBe(400)
  })
})
