import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it } from 'vitest'
import { nextTick, reactive } from 'vue'
import { ConfigFieldSchema } from '../../params/configFieldSchema'
import { DeviceType } from '../../params/deviceTypes'
import { newScriptSlot } from '../../params/paramShape'
import { ProtocolParam } from '../../params/protocolParam'
import { appI18n } from '../../shell/i18n'
import DesktopAutoForm from './DesktopAutoForm.vue'

beforeEach(() => {
  appI18n.global.locale.value = 'en'
  setActivePinia(createPinia())
})

function dtuTree(type: DeviceType) {
  const tree = JSON.parse(JSON.stringify(new ProtocolParam())) as Record<string, any>
  tree.info.dev_type = type
  tree.script = Array.from({ length: 17 }, (_, slot) => ({ ...newScriptSlot(slot), period: 60 }))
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

describe('a tree edited in place', () => {
  // The page applies every edit inside its reactive tree; the form must follow each one without
  // being handed a new tree.
  async function mountReactive() {
    const config = reactive(dtuTree(DeviceType.Dtu))
    config.lorawan.activate = true
    const configOld = JSON.parse(JSON.stringify(config))
    const wrapper = mount(DesktopAutoForm, {
      props: { meta: ConfigFieldSchema, config, configOld, deviceType: DeviceType.Dtu },
      global: { plugins: [Quasar, appI18n] },
    })
    await nextTick()
    return { config, wrapper }
  }

  async function showTabOf(wrapper: Awaited<ReturnType<typeof mountReactive>>['wrapper'], path: string) {
    for (const tab of wrapper.findAll('[role="tab"]')) {
      await tab.trigger('click')
      if (wrapper.find(`[data-path="${path}"]`).exists()) return wrapper.find(`[data-path="${path}"]`)
    }
    throw new Error(`no tab shows ${path}`)
  }

  it.each([
    ['lorawan.dev_eui', (c: any) => (c.lorawan.dev_eui = '70b3d57ed0000001'), '70B3D57ED0000001'],
    ['lorawan.class_mode', (c: any) => (c.lorawan.class_mode = 2), 'C'],
  ])('shows the new value of %s with its change mark and the tab dot', async (path, edit, shown) => {
    const { config, wrapper } = await mountReactive()
    const before = await showTabOf(wrapper, path)
    expect(before.find('.field-changed-label').exists()).toBe(false)
    edit(config)
    await nextTick()
    const field = wrapper.find(`[data-path="${path}"]`)
    expect(field.find('.field-changed-label').exists()).toBe(true)
    const inputs = field.findAll('input').map((input) => (input.element as HTMLInputElement).value.replace(/\s+/g, '').toUpperCase())
    expect([field.text(), ...inputs].some((text) => text.includes(shown))).toBe(true)
    expect(wrapper.find('[role="tab"].active .change-dot').exists()).toBe(true)
  })

  it('hides and shows fields whose rule reads an edited value', async () => {
    const { config, wrapper } = await mountReactive()
    await showTabOf(wrapper, 'lorawan.app_key')
    config.lorawan.activate = false
    await nextTick()
    expect(wrapper.find('[data-path="lorawan.app_key"]').exists()).toBe(false)
    config.lorawan.activate = true
    await nextTick()
    expect(wrapper.find('[data-path="lorawan.app_key"]').exists()).toBe(true)
  })

  it('drops the change mark once the value is back at the baseline', async () => {
    const { config, wrapper } = await mountReactive()
    await showTabOf(wrapper, 'lorawan.class_mode')
    const was = config.lorawan.class_mode
    config.lorawan.class_mode = was === 2 ? 0 : 2
    await nextTick()
    expect(wrapper.find('[data-path="lorawan.class_mode"] .field-changed-label').exists()).toBe(true)
    config.lorawan.class_mode = was
    await nextTick()
    expect(wrapper.find('[data-path="lorawan.class_mode"] .field-changed-label').exists()).toBe(false)
  })
})
