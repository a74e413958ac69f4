import { describe, expect, it } from 'vitest'
import { ConfigFieldSchema } from '../../params/configFieldSchema'
import { DeviceType } from '../../params/deviceTypes'
import { arrangeTabs, buildSections, configValueChanged } from './autoFormModel'

const keyAsText = (key: string) => key

describe('configValueChanged', () => {
  it.each([
    [5, 5, false],
    ['5', 5, false],
    [5, undefined, false],
    [6, 5, true],
    [null, null, false],
    [{ a: 1 }, { a: 1 }, false],
    [[1, 2], [1, 3], true],
    [true, 'true', false],
  ])('%j against %j: %s', (a, b, changed) => expect(configValueChanged(a, b)).toBe(changed))
})

describe('tabs and change marks', () => {
  const base = { info: { dev_type: DeviceType.Sht3x, region: 5 }, lorawan: { activate: true, sf: 7 }, sensor: { send_period: 60 } }
  const tabsFor = (config: unknown) =>
    arrangeTabs(buildSections(ConfigFieldSchema, { config, configOld: base, deviceType: DeviceType.Sht3x, translate: keyAsText }), keyAsText)

  it('arranges the groups into overview, application and extended tabs', () => {
    const tabs = tabsFor(base)
    expect(tabs.map((t) => t.key)).toEqual(['__tab_overview', '__tab_app', '__tab_ext'])
    expect(tabs[0].childSubgroups!.map((c) => c.key)).toEqual(['__section_lorawanKey', '__section_lorawanBase', '__section_lorawanMulticast'])
    expect(tabs.some((t) => t.hasChanges)).toBe(false)
  })

  it('marks the field and its tab while it differs and clears the mark when set back', () => {
    const edited = { ...base, sensor: { send_period: 120 } }
    const tabs = tabsFor(edited)
    expect(tabs.map((t) => t.hasChanges)).toEqual([false, true, false])
    const field = tabs[1].childSubgroups![0].fields.find((f) => f.key === 'send_period')!
    expect([field.value, field.oldValue, field.isChanged]).toEqual([120, 60, true])
    expect(tabsFor({ ...base, sensor: { send_period: '60' } })[1].hasChanges).toBe(false)
  })

  it('labels subgroups of a group made only of subgroups with the group label', () => {
    const base2 = tabsFor(base)[0].childSubgroups!.find((c) => c.key === '__section_lorawanBase')!
    expect(base2.label).toBe('')
    expect(base2.subgroups[0].label).toBe('group.lorawan_base (group.lorawan_rf_params)')
  })
})
