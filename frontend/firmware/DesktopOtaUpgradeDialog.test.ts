import { flushPromises, mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { appI18n } from '../shell/i18n'
import { answerBridgeCalls } from '../shell/testing/bridgeAnswers'
import { appAreaButton, appAreaText, startComponentCase } from '../shell/testing/componentCase'
import DesktopOtaUpgradeDialog from './DesktopOtaUpgradeDialog.vue'
import type { OtaBridge } from './otaBridge'

vi.mock('../shell/bridge', () => ({ invoke: vi.fn() }))
vi.mock('../shell/toast', () => ({ toast: { success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() } }))
import { invoke } from '../shell/bridge'
import { toast } from '../shell/toast'

function appImageBytes(): number[] {
  const bytes = new Uint8Array(9004)
  new DataView(bytes.buffer).setUint32(8192, 9000, true)
  return Array.from(bytes)
}

const answers: Record<string, unknown> = {}

/** The checker's answer for a valid upgrade package of a 9000-byte application image. */
const VALID_PACKAGE = {
  input_kind: 'legacy_package',
  raw_file_size: 2048,
  decoded_file_size: 9004,
  max_file_size: 122876,
  image_size: 9000,
  transfer_size: 9004,
  image_crc: 0,
  size_field_offset: 8192,
  size_field_bytes: [40, 35, 0, 0],
  valid: true,
  error_message: '',
  decoded_bytes: appImageBytes(),
}
const bridge: OtaBridge = {
  kind: 'serial',
  suspendProtocol: () => {},
  resumeProtocol: () => {},
  sendRaw: async () => {},
  onData: () => () => {},
}

async function openDialog(connected = true) {
  const wrapper = mount(DesktopOtaUpgradeDialog, {
    attachTo: document.body,
    props: { modelValue: true, bridge, connected, protocolVersion: '5.0.1' },
    global: { plugins: [[Quasar, {}], appI18n, createPinia()] },
  })
  await vi.advanceTimersByTimeAsync(20)
  return wrapper
}

beforeEach(() => {
  answerBridgeCalls(answers)
  return startComponentCase()
})

describe('the firmware upgrade dialog', () => {
  it('shows the checked file and enables the start once connected', async () => {
    answers['plugin:dialog|open'] = 'C:\\fw\\app.ota'
    answers['parse_ota_v1_file'] = VALID_PACKAGE
    const wrapper = await openDialog()
    expect(appAreaText()).toContain('No firmware file selected yet')
    expect(appAreaButton('Start Upgrade').disabled).toBe(true)
    appAreaButton('Choose Firmware').click()
    await flushPromises()
    await nextTick()
    expect(invoke).toHaveBeenCalledWith('plugin:dialog|open', {
      options: { multiple: false, filters: [{ name: 'Firmware', extensions: ['zip', 'ota', 'bin'] }] },
    })
    expect(invoke).toHaveBeenCalledWith('parse_ota_v1_file', { path: 'C:\\fw\\app.ota', protocolCfgVersion: 5 })
    expect(appAreaText()).toContain('C:\\fw\\app.ota')
    expect(appAreaText()).toContain('Upgrade Package')
    expect(appAreaText()).toContain('Application')
    expect(appAreaText()).toContain('2.0 KB')
    expect(appAreaText()).toContain('Block 0/71')
    expect(appAreaButton('Start Upgrade').disabled).toBe(false)
    await wrapper.setProps({ connected: false })
    expect(appAreaText()).toContain('Connect the device before starting OTA.')
    expect(appAreaButton('Start Upgrade').disabled).toBe(true)
    wrapper.unmount()
  })

  it('closes on Esc, except while an upgrade runs', async () => {
    answers['plugin:dialog|open'] = 'C:\\fw\\app.ota'
    answers['parse_ota_v1_file'] = VALID_PACKAGE
    answers['plugin:fs|read_text_file'] = '{"keyPrefix": "000102030405060708090a0b"}'
    const pressEscape = () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    const idle = await openDialog()
    pressEscape()
    expect(idle.emitted('update:modelValue')).toEqual([[false]])
    idle.unmount()

    const busy = await openDialog()
    appAreaButton('Choose Firmware').click()
    await flushPromises()
    await nextTick()
    appAreaButton('Start Upgrade').click()
    await flushPromises()
    await nextTick()
    expect(appAreaButton('Cancel').disabled).toBe(true)
    pressEscape()
    await flushPromises()
    expect(busy.emitted('update:modelValue')).toBeUndefined()
    expect(appAreaText()).toContain('Device OTA Upgrade')
    busy.unmount()
  })

  it('says that the upgrade erases the device\'s settings, with the switch on and fixed', async () => {
    const wrapper = await openDialog()
    const clearSwitch = document.querySelector<HTMLElement>('#app-area .ota-dialog__clear [role="switch"]')!
    expect(clearSwitch.getAttribute('aria-checked')).toBe('true')
    expect(clearSwitch.getAttribute('aria-disabled')).toBe('true')
    clearSwitch.click()
    await nextTick()
    expect(clearSwitch.getAttribute('aria-checked')).toBe('true')
    expect(document.querySelector('#app-area .ota-dialog__clear-warning')?.textContent?.trim()).toBe(
      'The upgrade erases all settings on the device; write them again afterwards.',
    )
    wrapper.unmount()
  })

  it('shows an invalid file\'s message as text, and its size without its bytes', async () => {
    answers['plugin:dialog|open'] = '/fw/x.bin'
    answers['parse_ota_v1_file'] = {
      input_kind: 'raw_image',
      raw_file_size: 3000,
      decoded_file_size: 3000,
      max_file_size: 122876,
      image_size: null,
      transfer_size: null,
      image_crc: null,
      size_field_offset: 8192,
      size_field_bytes: [],
      valid: false,
      error_message: '<b>固件镜像缺少 OTA 1.0 长度字段</b>',
      decoded_bytes: [],
    }
    const wrapper = await openDialog()
    appAreaButton('Choose Firmware').click()
    await flushPromises()
    await nextTick()
    expect(appAreaText()).toContain('<b>固件镜像缺少 OTA 1.0 长度字段</b>')
    expect(appAreaText()).toContain('2.9 KB')
    expect(document.querySelector('#app-area b')).toBeNull()
    expect(toast.error).toHaveBeenCalledWith('<b>固件镜像缺少 OTA 1.0 长度字段</b>')
    expect(appAreaButton('Start Upgrade').disabled).toBe(true)
    wrapper.unmount()
  })
})
