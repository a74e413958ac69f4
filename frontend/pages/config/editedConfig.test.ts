import { describe, expect, it } from 'vitest'
import { exportRtuScriptPart, importRtuScriptModel } from '../../components/rtu/rtuScriptModel'
import { DeviceType } from '../../params/deviceTypes'
import { newScriptSlot } from '../../params/paramShape'
import { hasPendingChanges, mergeEditedConfig, normalizeConfigForCompare } from './editedConfig'

describe('mergeEditedConfig', () => {
  it('keeps the user edit and takes the device value elsewhere', () => {
    expect(mergeEditedConfig({ a: 5, b: 2 }, { a: 1, b: 2 }, { a: 1, b: 3 })).toEqual({ config: { a: 5, b: 3 }, configOld: { a: 1, b: 3 } })
  })

  it('keeps a member the edit added and drops one the fresh tree lost', () => {
    const { config } = mergeEditedConfig({ added: 1, kept: 2 }, { kept: 2 }, {})
    expect(config).toEqual({ added: 1 })
  })

  it('merges lists index by index', () => {
    const { config } = mergeEditedConfig({ list: [{ p: 9 }, { p: 2 }] }, { list: [{ p: 1 }, { p: 2 }] }, { list: [{ p: 1 }, { p: 7 }] })
    expect(config).toEqual({ list: [{ p: 9 }, { p: 7 }] })
  })

  it('gives trees that share nothing with the fresh one', () => {
    const fresh = { nested: { v: 1 } }
    const { config, configOld } = mergeEditedConfig({ nested: { v: 1 } }, { nested: { v: 1 } }, fresh)
    ;(config.nested as { v: number }).v = 3
    expect(fresh.nested.v).toBe(1)
    expect(configOld).not.toBe(fresh)
  })
})

describe('pending changes', () => {
  it('ignores the page cast mode', () => {
    expect(hasPendingChanges(DeviceType.Sht3x, { lorawan: { cast_mode: 1, sf: 7 } }, { lorawan: { sf: 7 } })).toBe(false)
    expect(hasPendingChanges(DeviceType.Sht3x, { lorawan: { sf: 8 } }, { lorawan: { sf: 7 } })).toBe(true)
  })

  it('compares RTU members in the device form', () => {
    const a = normalizeConfigForCompare(DeviceType.RtuKm41, { relays: [], uart: { wait_delay: 1 } })
    expect(a.relays).toHaveLength(4)
    expect(a.uart).toEqual({
      wait_delay: 1,
      power_wait_time: 0,
      cfg: [
        { baud: 11, data: 1, stop: 0, parity: 0 },
        { baud: 11, data: 1, stop: 0, parity: 0 },
      ],
    })
    expect(hasPendingChanges(DeviceType.RtuKm41, { uart: { wait_delay: 2 } }, { uart: { wait_delay: 1 } })).toBe(true)
  })

  const relay = (members: Record<string, unknown>) => ({ enabled: true, default_mode: 0, timer_enabled: false, timer_action: 0, monitor_mode: 0, change_flags: 3, rules: [], ...members })

  // Trees that differ only in what the device would hold the same way.
  it.each([
    ['a relay outside the model\'s outputs', DeviceType.RtuKm41, { relays: [{}, {}, {}, relay({ enabled: true })] }, { relays: [{}, {}, {}, relay({ enabled: false })] }],
    ['an analog outside the model\'s slots', DeviceType.RtuKm41, { analogs: [{}, { enabled: true }] }, { analogs: [{}, { enabled: false }] }],
    ['an input outside the model\'s slots', DeviceType.RtuKm41, { inputs: [{}, {}, { enabled: true }] }, { inputs: [{}, {}, {}] }],
    ['the older remote-control key', DeviceType.RtuKm42, { relays: [relay({ allow_remote: false })] }, { relays: [relay({ allow_remote_ctrl: false })] }],
    ['the older timer key', DeviceType.RtuKm42, { relays: [relay({ timer_ms: 3000 })] }, { relays: [relay({ timer_period_ms: 3000, pulse_ms: 3000 })] }],
    ['a script slot without its defaults', DeviceType.RtuKm42, { script: [{}, {}] }, { script: [{ period: 0, port: 2 }, { period: 0, port: 0, script: '', hex: '', is_open: false }] }],
    ['absent script slots against the ones the script dialog writes for them', DeviceType.RtuKm42, { script: exportRtuScriptPart(importRtuScriptModel({}, 5), {}).script }, { script: [] }],
    ['absent script slots against the tree\'s own new ones', DeviceType.RtuKm42, { script: [0, 1, 2, 3, 4].map(newScriptSlot) }, { script: [] }],
    ['serial settings without their defaults', DeviceType.RtuKm42, { uart: {} }, { uart: { cfg: [{ baud: 11, data: 1, stop: 0, parity: 0 }] } }],
  ])('sees no change for %s', (_what, type, edited, device) => {
    expect(hasPendingChanges(type, edited, device)).toBe(false)
  })

  it.each([
    ['a relay of the model', DeviceType.RtuKm41, { relays: [relay({ enabled: true })] }, { relays: [relay({ enabled: false })] }],
    ['the remote control of a relay', DeviceType.RtuKm42, { relays: [relay({ allow_remote: true })] }, { relays: [relay({ allow_remote_ctrl: false })] }],
    ['a script period', DeviceType.RtuKm42, { script: [{}, { period: 30 }] }, { script: [{}, {}] }],
    ['a minute\'s period in a slot the device left absent', DeviceType.RtuKm42, { script: [{}, { period: 60 }] }, { script: [] }],
  ])('sees a change of %s', (_what, type, edited, device) => {
    expect(hasPendingChanges(type, edited, device)).toBe(true)
  })
})
