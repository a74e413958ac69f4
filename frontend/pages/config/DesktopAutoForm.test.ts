import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it } from 'vitest'
import { ConfigFieldSchema } from '../../params/configFieldSchema'
import { DeviceType } from '../../params/deviceTypes'
import { ProtocolParam } from '../../params/protocolParam'
import { ScriptPort } from '../../params/scriptPort'
import { appI18n } from '../../shell/i18n'
import DesktopAutoForm from './DesktopAutoForm.vue'

beforeEach(() => {
  appI18n.global.locale.value = 'en'
  setActivePinia(createPinia())
})

function dtuTree(type: DeviceType) {
  const tree = JSON.parse(JSON.stringify(new ProtocolParam())) as Record<string, any>
  tree.info.dev_type = type
  tree.script = Array.from({ length: 17 }, (_, slot) => ({
    script: '',
    hex: '',
    is_open: false,
    period: 60,
    port: slot === 0 ? ScriptPort.LORA : ScriptPort.RS485,
  }))
  return tree
}

async function mountForm(type: DeviceType) {
  const config = dtuTree(type)
  const wrapper = mount(DesktopAutoForm, {
    props: { meta: ConfigFieldSchema, config, configOld: JSON.parse(JSON.stringify(config)), deviceType: type, supportsScriptTest: true },
    global: { plugins: [Quasar, appI18n] },
  })
  // The tab that holds the script slots.
  for (const tab of wrapper.findAll('[role="tab"]')) {
    await tab.trigger('click')
    if (wrapper.find('[data-testid="script-table"]').exists()) break
  }
  return wrapper
}

describe('the script slots of a DTU', () => {
  it.each([
    [DeviceType.Dtu, 17],
    [DeviceType.DtuXv8, 9],
  ])('form a script table on type %i with its slots', async (type, slots) => {
    const wrapper = await mountForm(type)
    const table = wrapper.find('[data-testid="script-table"]')
    expect(table.exists()).toBe(true)
    const ids = table.findAll('tbody tr').map((row) => row.find('td').text())
    expect(ids).toEqual(Array.from({ length: slots }, (_, slot) => String(slot)))
    expect(wrapper.find('[data-subgroup="item_3"]').exists()).toBe(false)
  })

  it('turns a payload edit into the text and the hex of the slot', async () => {
    const wrapper = await mountForm(DeviceType.Dtu)
    const hex = wrapper.find('[data-testid="script-table"] tr[data-slot="3"] [data-test="payload-hex"]')
    await hex.setValue('41 42')
    const changes = (wrapper.emitted('change') ?? []).map(([change]) => change)
    expect(changes).toEqual([
      { path: 'script[3].script', value: 'AB' },
      { path: 'script[3].hex', value: '4142' },
    ])
  })
})
