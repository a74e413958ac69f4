import { describe, expect, it } from 'vitest'
import { DeviceType } from '../../params/deviceTypes'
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
    expect(a.uart).toEqual({ wait_delay: 1 })
    expect(hasPendingChanges(DeviceType.RtuKm41, { uart: { wait_delay: 2 } }, { uart: { wait_delay: 1 } })).toBe(true)
  })
})
