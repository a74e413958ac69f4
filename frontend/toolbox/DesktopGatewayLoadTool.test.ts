import { flushPromises, mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { appI18n } from '../shell/i18n'
import { toast } from '../shell/toast'
import DesktopGatewayLoadTool from './DesktopGatewayLoadTool.vue'
import { toolsApi } from './toolsApi'

const ANSWER = { up_max: 4676, up_min: 883, up_rec: 2338, down: 584, toa: '102.656', tim: 102.656 }

beforeEach(() => {
  appI18n.global.locale.value = 'en'
  vi.spyOn(toast, 'success').mockImplementation(() => {})
  vi.spyOn(toast, 'error').mockImplementation(() => {})
})

function mountTool() {
  return mount(DesktopGatewayLoadTool, { global: { plugins: [Quasar, appI18n] } })
}

const shownResults = (wrapper: ReturnType<typeof mountTool>) =>
  wrapper.findAll('[data-result] .gateway-load__row-value').map((value) => value.text())

describe('gateway-load form', () => {
  it('sends the corrected form, shows the answer and keeps it when a later calculation fails', async () => {
    const calculate = vi.spyOn(toolsApi, 'calculateGatewayLoad').mockResolvedValueOnce(ANSWER)
    const wrapper = mountTool()
    expect(shownResults(wrapper)).toEqual(['0 ms', '0', '0', '0', '0'])

    await wrapper.find('.gateway-load__calculate').trigger('click')
    await flushPromises()
    expect(calculate).toHaveBeenCalledWith({
      typ: 0, sf: 7, bw: 125000, period: 60, payload_len: 51, channel: 8,
      cr: 1, adr: false, crc: true, explicit_header: true, lead_code: 8,
    })
    expect(shownResults(wrapper)).toEqual(['102.656 ms', '4676', '883', '2338', '584'])
    expect(toast.success).toHaveBeenCalledWith('Calculation complete', undefined, 'center')

    calculate.mockRejectedValueOnce('invalid args `config` for command `calculate_gateway_load`: period')
    await wrapper.find('.gateway-load__calculate').trigger('click')
    await flushPromises()
    expect(toast.error).toHaveBeenCalledWith(
      'Calculation failed: invalid args `config` for command `calculate_gateway_load`: period',
      undefined,
      'center',
    )
    expect(shownResults(wrapper)).toEqual(['102.656 ms', '4676', '883', '2338', '584'])
  })
})
