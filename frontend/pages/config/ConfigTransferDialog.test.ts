import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { Quasar } from 'quasar'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../../params/deviceTypes'
import { schemaFixture } from '../../params/importSchemaFixture'
import { appI18n } from '../../shell/i18n'
import { toast } from '../../shell/toast'
import type { ConfigFileAccess } from './configFileAccess'
import ConfigTransferDialog from './ConfigTransferDialog.vue'

beforeEach(() => {
  appI18n.global.locale.value = 'en'
  setActivePinia(createPinia())
  document.body.innerHTML = '<div id="app-area"></div>'
  vi.spyOn(toast, 'error').mockImplementation(() => {})
  vi.spyOn(toast, 'success').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const dtuConfig = {
  info: { dev_type: DeviceType.Dtu, region: 1, battery_level: 80 },
  lorawan: { tx_power: 16, adr: true, app_key: '00112233445566778899aabbccddeeff' },
  uart: { cfg: [{ baud: 9600 }, { baud: 115200 }] },
}

function fakeFiles(fileText = ''): ConfigFileAccess & { saved: string[] } {
  const saved: string[] = []
  return {
    saved,
    save: vi.fn(async (_name: string, text: string) => {
      saved.push(text)
      return true
    }),
    open: vi.fn(async () => ({ name: '/home/tech/dtu-a.json', text: fileText })),
  }
}

async function mountDialog(fileAccess: ConfigFileAccess, config: unknown = dtuConfig, deviceType = DeviceType.Dtu) {
  vi.useFakeTimers()
  const wrapper = mount(ConfigTransferDialog, {
    props: { modelValue: true, config, deviceType, schema: schemaFixture, fileAccess },
    attachTo: document.body,
    global: { plugins: [Quasar, appI18n] },
  })
  await vi.advanceTimersByTimeAsync(100)
  vi.useRealTimers()
  await flushPromises()
  return wrapper
}

const click = async (test: string) => {
  ;(document.querySelector(`[data-test="${test}"]`) as HTMLElement).click()
  await flushPromises()
}
const checkbox = (id: string) => document.querySelector(`[data-test="transfer-group-${id}"]`) as HTMLElement

describe('configuration transfer dialog', () => {
  it('says that keys are stored in clear and exports the sanitised configuration', async () => {
    const files = fakeFiles()
    const wrapper = await mountDialog(files)
    expect(document.querySelector('[data-test="transfer-keys-in-clear"]')?.textContent).toContain('clear text')
    await click('transfer-export')
    const file = JSON.parse(files.saved[0]!)
    expect(file).toMatchObject({ schema: 'zelvoft-config.v1', device_type: DeviceType.Dtu })
    expect(file.config.info).toEqual({ region: 1 })
    expect(files.save).toHaveBeenCalledWith(expect.stringMatching(/^zelvoft-config-[\d-]+\.json$/), expect.any(String), [{ name: 'JSON', extensions: ['json'] }])
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
  })

  it('stays open and tells when the file cannot be written', async () => {
    const files = fakeFiles()
    files.save = vi.fn().mockRejectedValue('disk full')
    const wrapper = await mountDialog(files)
    await click('transfer-export')
    expect(toast.error).toHaveBeenCalledWith('Failed to export configuration')
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
  })

  it.each([
    ['malformed text', '{"config": '],
    ['another program\'s file', '{"schema": "other.v1", "config": {"info": {"region": 1}}}'],
  ])('shows the import failure for %s and stays on its first view', async (_, text) => {
    await mountDialog(fakeFiles(text))
    await click('transfer-import')
    expect(toast.error).toHaveBeenCalledWith('Failed to import configuration')
    expect(document.querySelector('[data-test="transfer-export"]')).not.toBeNull()
  })

  it('unticks and disables the sensor group of a sensor file on a DTU and saves the rest', async () => {
    const sensorFile = JSON.stringify({ schema: 'zelvoft-config.v1', config: { info: { region: 0 }, sensor: { send_period: 60 } } })
    const wrapper = await mountDialog(fakeFiles(sensorFile))
    await click('transfer-import')
    expect(checkbox('sensor').getAttribute('aria-disabled')).toBe('true')
    expect(checkbox('sensor').getAttribute('aria-checked')).toBe('false')
    expect(checkbox('basic').getAttribute('aria-checked')).toBe('true')
    await click('transfer-apply')
    expect(wrapper.emitted('imported')).toEqual([[{ info: { region: 0 } }, []]])
  })

  it('names a file as last imported only once its settings were imported, and says the subtitle once', async () => {
    const file = JSON.stringify({ config: { info: { region: 1 } } })
    const wrapper = await mountDialog(fakeFiles(file))
    const shown = (test: string) => document.querySelector(`[data-test="${test}"]`)?.textContent?.trim()
    const selectDescriptions = () => document.body.textContent!.split('Only settings this device supports can be chosen.').length - 1

    await click('transfer-import')
    expect(shown('transfer-chosen-file')).toBe('Chosen file: dtu-a.json')
    expect(selectDescriptions()).toBe(1)
    await click('transfer-reselect')
    expect(shown('transfer-last-imported')).toBeUndefined()

    await click('transfer-import')
    await click('transfer-apply')
    await wrapper.setProps({ modelValue: false })
    await wrapper.setProps({ modelValue: true })
    await flushPromises()
    expect(shown('transfer-last-imported')).toBe('Last Imported: dtu-a.json')
  })

  it('lists the values it will skip before saving', async () => {
    const file = JSON.stringify({ config: { info: { region: 1 }, lorawan: { tx_power: 99, adr: 'yes' } } })
    const wrapper = await mountDialog(fakeFiles(file))
    await click('transfer-import')
    expect(document.querySelector('[data-test="transfer-skipped"]')?.textContent).toContain('lorawan.tx_power = 99')
    await click('transfer-apply')
    const [patch, skipped] = wrapper.emitted('imported')![0]!
    expect(patch).toEqual({ info: { region: 1 }, lorawan: {} })
    expect(skipped).toEqual([
      { path: 'lorawan.tx_power', value: 99 },
      { path: 'lorawan.adr', value: 'yes' },
    ])
  })
})
