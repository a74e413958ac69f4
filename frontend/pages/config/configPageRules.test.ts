import { describe, expect, it } from 'vitest'
import { ScriptPort } from '../../params/scriptPort'
import { applyEdit, hasEnabledScript, scriptTestStatus, snapshotOf } from './configPageRules'

describe('applying an edit', () => {
  it.each([
    ['lorawan.channel.start', 20, { start: 20, end: 20 }],
    ['lorawan.channel.end', 3, { start: 3, end: 3 }],
    ['lorawan.channel.end', 15, { start: 8, end: 15 }],
  ])('%s := %i gives %j', (path, value, channel) => {
    const config = { lorawan: { channel: { start: 8, end: 15 } } }
    applyEdit(config, path, value)
    expect(config.lorawan.channel).toEqual(channel)
  })

  it('multicast on sets cast and class mode; off leaves the class', () => {
    const config: any = { lorawan: { class_mode: 0, multicast: { enable: false } } }
    applyEdit(config, 'lorawan.multicast.enable', 1)
    expect(config.lorawan).toMatchObject({ cast_mode: 1, class_mode: 1, multicast: { enable: true } })
    applyEdit(config, 'lorawan.multicast.enable', false)
    expect(config.lorawan).toMatchObject({ cast_mode: 0, class_mode: 1, multicast: { enable: false } })
  })
})

describe('snapshot and tests', () => {
  it('derives the cast mode and shares nothing with the store', () => {
    const param = { lorawan: { multicast: { enable: true } } }
    const snap = snapshotOf(param)!
    expect(snap.config.lorawan.cast_mode).toBe(1)
    expect(snap.config).not.toBe(snap.configOld)
    expect(snapshotOf(null)).toBeNull()
  })

  it.each([
    [[{ is_open: true }, { is_open: false }], false],
    [[{}, { is_open: true, port: ScriptPort.LORA }], false],
    [[{}, { is_open: true }], true],
  ])('scripts %j enable the script test: %s', (script, enabled) => expect(hasEnabledScript({ script }, {})).toBe(enabled))

  it.each([
    [undefined, 'idle'],
    [{ status: 'testing', items: [] }, 'testing'],
    [{ status: 'done', items: [{ visible: true, status: 'success' }, { visible: true, status: 'failed' }] }, 'partial'],
    [{ status: 'done', items: [{ visible: true, status: 'success' }] }, 'success'],
    [{ status: 'failed', items: [] }, 'failed'],
  ])('script test %j is %s', (script, status) => expect(scriptTestStatus({ link_test: { script } })).toBe(status))
})
