import { flushPromises, mount, type DOMWrapper, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { ConfigFieldSchema } from '../../params/configFieldSchema'
import { DeviceType } from '../../params/deviceTypes'
import { newScriptSlot } from '../../params/paramShape'
import { ProtocolParam } from '../../params/protocolParam'
import { appI18n } from '../../shell/i18n'
import { toast } from '../../shell/toast'
import { getByPath, setByPath } from '../../shell/utils/dataPath'
import DesktopAutoForm from './DesktopAutoForm.vue'

vi.mock('../../shell/toast', () => ({ toast: { warning: vi.fn(), success: vi.fn(), info: vi.fn(), error: vi.fn() }, copyWithNotice: vi.fn() }))

beforeEach(() => {
  appI18n.global.locale.value = 'en'
  setActivePinia(createPinia())
})

// The device's values as a read gives them: keys in lower-case hex.
function deviceTree(type: DeviceType) {
  const tree = JSON.parse(JSON.stringify(new ProtocolParam())) as Record<string, any>
  tree.info.dev_type = type
  Object.assign(tree.lorawan, {
    activate: true,
    class_mode: 0,
    dev_eui: '70b3d57ed0001234',
    app_eui: '0000000000000001',
    app_key: '2b7e151628aed2a6abf7158809cf4f3c',
    adr: false,
  })
  tree.sensor.send_period = 3600
  tree.bluetooth = { name: 'door-7', broadcast_cycle: 1000, power: 0 }
  tree.script = Array.from({ length: 17 }, (_, slot) => ({ ...newScriptSlot(slot), hex: slot === 2 ? '0a0d' : '', period: 60 }))
  return tree
}

/** The form with a page behind it that applies every change to its edited tree, as the pages do. */
async function openForm(type: DeviceType) {
  const device = deviceTree(type)
  const config = reactive(JSON.parse(JSON.stringify(device)))
  const changes: { path: string; value: unknown }[] = []
  const onChange = (change: { path: string; value: unknown }) => {
    changes.push(change)
    setByPath(config, change.path, change.value)
  }
  const wrapper = mount(DesktopAutoForm, {
    props: { meta: ConfigFieldSchema, config, configOld: device, deviceType: type, onChange },
    global: { plugins: [Quasar, appI18n] },
  })
  await flushPromises()
  return { wrapper, config, device, changes }
}

/** Shows the tab holding the field (or payload) at that path and answers it. */
async function fieldAt(wrapper: VueWrapper, selector: string): Promise<DOMWrapper<Element>> {
  for (const tab of wrapper.findAll('[role="tab"]')) {
    await tab.trigger('click')
    await flushPromises()
    if (wrapper.find(selector).exists()) return wrapper.find(selector)
  }
  throw new Error(`no field ${selector}`)
}

async function typeInto(input: DOMWrapper<Element>, text: string) {
  await input.trigger('focus')
  ;(input.element as HTMLInputElement).value = text
  await input.trigger('input')
  await input.trigger('blur')
  await flushPromises()
}

async function focusAndLeave(input: DOMWrapper<Element>) {
  await input.trigger('focus')
  await input.trigger('blur')
  await flushPromises()
}

const INPUT_FIELDS = [
  // [card kind, path, field selector, typed text, value the tree then holds]
  ['hex', 'lorawan.app_key', '[data-path="lorawan.app_key"] input', '00112233445566778899aabbccddeeff', '00112233445566778899AABBCCDDEEFF'],
  ['hex', 'lorawan.dev_eui', '[data-path="lorawan.dev_eui"] input', '70 B3 D5 7E D0 00 99 99', '70B3D57ED0009999'],
  ['number', 'sensor.send_period', '[data-path="sensor.send_period"] input', '120', 120],
  ['text', 'bluetooth.name', '[data-path="bluetooth.name"] input', 'gate-West', 'gate-West'],
] as const

describe('a value typed into a form field', () => {
  it.each(INPUT_FIELDS)('reaches the edited tree through the %s card at %s', async (_kind, path, selector, typed, held) => {
    const { wrapper, config } = await openForm(DeviceType.DoorMagnet)
    await typeInto(await fieldAt(wrapper, selector), typed)
    expect(getByPath(config, path)).toEqual(held)
  })

  it.each(INPUT_FIELDS)('is left alone by a bare focus and leave of the %s card at %s', async (_kind, path, selector) => {
    const { wrapper, changes, config, device } = await openForm(DeviceType.DoorMagnet)
    await focusAndLeave(await fieldAt(wrapper, selector))
    expect(changes).toEqual([])
    expect(getByPath(config, path)).toEqual(getByPath(device, path))
  })
})

describe('a hex field given the wrong size', () => {
  it('warns and keeps the value held when the field was entered', async () => {
    const { wrapper, config, device } = await openForm(DeviceType.DoorMagnet)
    await typeInto(await fieldAt(wrapper, '[data-path="lorawan.app_key"] input'), 'ABCDEF')
    expect(toast.warning).toHaveBeenCalledWith('Must be exactly 16 bytes of HEX')
    expect(config.lorawan.app_key).toBe(device.lorawan.app_key)
  })

  it('keeps the stored text when the same digits are typed in another case', async () => {
    const { wrapper, config, device } = await openForm(DeviceType.DoorMagnet)
    await typeInto(await fieldAt(wrapper, '[data-path="lorawan.dev_eui"] input'), device.lorawan.dev_eui.toUpperCase())
    expect(config.lorawan.dev_eui).toBe(device.lorawan.dev_eui)
  })
})

describe('an emptied Bluetooth name', () => {
  const NAME = '[data-path="bluetooth.name"]'

  async function clearName(wrapper: VueWrapper) {
    const input = await fieldAt(wrapper, `${NAME} input`)
    await input.trigger('focus')
    ;(input.element as HTMLInputElement).value = 'd'
    await input.trigger('input')
    ;(input.element as HTMLInputElement).value = ''
    await input.trigger('input')
    await flushPromises()
    return input
  }

  it('is refused where it is typed: the tree keeps the stored name, and leaving the field shows it again', async () => {
    const { wrapper, config, changes } = await openForm(DeviceType.DoorMagnet)
    const input = await clearName(wrapper)
    expect(changes.map((change) => change.value)).not.toContain('')
    expect(config.bluetooth.name).toBe('door-7')
    expect(wrapper.find(`${NAME} [role="alert"]`).text()).toBe('Must be 1 to 16 bytes')
    await input.trigger('blur')
    await flushPromises()
    expect((input.element as HTMLInputElement).value).toBe('door-7')
    expect(config.bluetooth.name).toBe('door-7')
    expect(wrapper.find(`${NAME} [role="alert"]`).exists()).toBe(false)
  })

  it.each([
    ['zh', '必须是 1 到 16 字节'],
    ['cht', '必須是 1 到 16 字節'],
  ])('says why in %s', async (language, text) => {
    appI18n.global.locale.value = language as 'en'
    const { wrapper } = await openForm(DeviceType.DoorMagnet)
    await clearName(wrapper)
    expect(wrapper.find(`${NAME} [role="alert"]`).text()).toBe(text)
  })
})

const CHOICE_FIELDS = [
  // [card kind, path, what the user clicks, value the tree then holds]
  ['select', 'bluetooth.broadcast_cycle', '2000ms', 2000],
  ['toggle', 'lorawan.class_mode', 'C', 1],
  ['switch', 'info.debug.state0', undefined, true],
] as const

async function choose(wrapper: VueWrapper, path: string, label: string | undefined) {
  const row = await fieldAt(wrapper, `[data-path="${path}"]`)
  if (label === undefined) return row.find('[role="switch"]').trigger('click')
  const button = row.findAll('button').find((b) => b.text() === label)
  if (button) return button.trigger('click')
  await row.find('[role="combobox"]').trigger('click')
  await flushPromises()
  const option = [...document.body.querySelectorAll('.card-select__option')].find((o) => o.textContent?.trim() === label)
  ;(option as HTMLElement).click()
}

describe('a choice made in a form field', () => {
  it.each(CHOICE_FIELDS)('reaches the edited tree through the %s card at %s', async (_kind, path, label, held) => {
    const { wrapper, config, changes } = await openForm(DeviceType.DoorMagnet)
    await choose(wrapper, path, label)
    await flushPromises()
    expect(changes).toEqual([{ path, value: held }])
    expect(getByPath(config, path)).toBe(held)
  })
})

describe('a script payload typed into the script table', () => {
  const payload = (slot: number) => `[data-testid="script-table"] tr[data-slot="${slot}"] [data-test="payload-hex"]`

  it('reaches the slot as its text and its bytes', async () => {
    const { wrapper, config } = await openForm(DeviceType.Dtu)
    await typeInto(await fieldAt(wrapper, payload(3)), '41 42')
    expect(config.script[3]).toMatchObject({ script: 'AB', hex: '4142' })
  })

  it.each([
    ['a bare focus and leave', undefined],
    ['the same bytes typed in upper case', '0A 0D'],
  ])('leaves the stored payload as the device gave it after %s', async (_how, typed) => {
    const { wrapper, config, device } = await openForm(DeviceType.Dtu)
    const box = await fieldAt(wrapper, payload(2))
    if (typed === undefined) await focusAndLeave(box)
    else await typeInto(box, typed)
    expect(config.script[2]).toEqual(device.script[2])
  })
})

describe('what a field refuses before it lands', () => {
  function insertion(input: DOMWrapper<Element>, text: string, inputType = 'insertFromPaste'): boolean {
    const field = input.element as HTMLInputElement
    field.setSelectionRange(field.value.length, field.value.length)
    const event = new InputEvent('beforeinput', { inputType, data: text, cancelable: true, bubbles: true })
    field.dispatchEvent(event)
    return event.defaultPrevented
  }

  it('refuses a paste that would make a key longer than its size, and takes one that fits', async () => {
    const { wrapper } = await openForm(DeviceType.DoorMagnet)
    const key = await fieldAt(wrapper, '[data-path="lorawan.dev_eui"] input')
    await key.trigger('focus')
    ;(key.element as HTMLInputElement).value = ''
    expect(insertion(key, '70 B3 D5 7E D0 00 12 34 56')).toBe(true)
    expect(insertion(key, '70 B3 D5 7E D0 00 12 34')).toBe(false)
  })

  it('refuses characters past the name\'s 16 UTF-8 bytes, a character that would cross it included', async () => {
    const { wrapper } = await openForm(DeviceType.DoorMagnet)
    const name = await fieldAt(wrapper, '[data-path="bluetooth.name"] input')
    await name.trigger('focus')
    ;(name.element as HTMLInputElement).value = 'a'.repeat(14)
    expect(insertion(name, '门', 'insertText')).toBe(true)
    expect(insertion(name, 'bc', 'insertText')).toBe(false)
    expect(insertion(name, 'bcd')).toBe(true)
  })
})
