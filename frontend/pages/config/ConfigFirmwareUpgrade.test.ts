import { flushPromises, mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import type { OtaBridge } from '../../link/otaBridge'
import { appI18n } from '../../shell/i18n'
import { answerBridgeCalls } from '../../shell/testing/bridgeAnswers'
import { appAreaButton, appAreaText, startComponentCase } from '../../shell/testing/componentCase'
import ConfigFirmwareUpgrade from './ConfigFirmwareUpgrade.vue'

vi.mock('../../shell/bridge', () => ({ invoke: vi.fn() }))
vi.mock('../../shell/toast', () => ({ toast: { success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() } }))
import { invoke } from '../../shell/bridge'

const IMAGE_BYTES = 100
const answers: Record<string, unknown> = {
  'plugin:log|log': null,
  'plugin:dialog|open': '/fw/Boot.BL.ota',
  'plugin:fs|read_text_file': JSON.stringify({ keyPrefix: '0f1e2d3c4b5a69788796a5b4' }),
  parse_ota_v1_file: {
    input_kind: 'raw_image',
    raw_file_size: IMAGE_BYTES + 4,
    decoded_file_size: IMAGE_BYTES + 4,
    max_file_size: 4096,
    image_size: IMAGE_BYTES,
    transfer_size: IMAGE_BYTES + 4,
    image_crc: 0,
    size_field_offset: 8192,
    size_field_bytes: [],
    valid: true,
    error_message: '',
    decoded_bytes: new Array(IMAGE_BYTES + 4).fill(0),
  },
}

function storeBridge(calls: string[]): OtaBridge {
  return {
    kind: 'serial',
    suspendProtocol: () => void calls.push('suspend'),
    resumeProtocol: () => void calls.push('resume'),
    sendRaw: async () => void calls.push('send'),
    onData: () => () => {},
  }
}

beforeEach(() => {
  answerBridgeCalls(answers)
  return startComponentCase()
})

describe('the firmware dialog of a configuration page', () => {
  it('checks the file for the device\'s protocol version and uploads over the link the store lends at the start', async () => {
    const calls: string[] = []
    let lendings = 0
    const store = reactive({
      protocolParam: { info: { version: { protocol: '4.2.0' } } },
      getOtaBridge: () => {
        lendings++
        return storeBridge(calls)
      },
    })
    const wrapper = mount(ConfigFirmwareUpgrade, {
      attachTo: document.body,
      props: { modelValue: true, store, connected: true },
      global: { plugins: [[Quasar, {}], appI18n, createPinia()] },
    })
    await vi.advanceTimersByTimeAsync(20)
    expect(lendings).toBe(0)

    appAreaButton('Choose Firmware').click()
    await flushPromises()
    expect(invoke).toHaveBeenCalledWith('parse_ota_v1_file', { path: '/fw/Boot.BL.ota', protocolCfgVersion: 4 })
    await nextTick()
    expect(appAreaText()).toContain('Bootloader')

    appAreaButton('Start Upgrade').click()
    await vi.advanceTimersByTimeAsync(100)
    expect(appAreaButton('Upgrading')).toBeDefined()
    expect(appAreaButton('Cancel').disabled).toBe(true)
    await vi.advanceTimersByTimeAsync(6000)
    await flushPromises()
    expect(calls).toEqual(['suspend', 'send', 'resume'])
    expect(appAreaText()).toContain('等待 OTA 元信息响应超时')

    appAreaButton('Cancel').click()
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
    wrapper.unmount()
  })
})
