import { flushPromises, mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { transportApi } from '../link/transportApi'
import { appI18n } from '../shell/i18n'
import { toast } from '../shell/toast'
import ModbusClientTool from './ModbusClientTool.vue'
import { toolsApi } from './toolsApi'

beforeEach(() => {
  appI18n.global.locale.value = 'en'
  vi.spyOn(toast, 'error').mockImplementation(() => {})
})

async function mountRtuPage(ports: string[]) {
  vi.spyOn(transportApi, 'getSerialPorts').mockResolvedValue(ports)
  const wrapper = mount(ModbusClientTool, { props: { kind: 'rtu' }, global: { plugins: [Quasar, appI18n] } })
  await flushPromises()
  return wrapper
}

describe('Modbus RTU client page', () => {
  it('chooses the first listed port and sends the form with it', async () => {
    const request = vi.spyOn(toolsApi, 'modbusRtuClientRequest').mockResolvedValue({ success: true, data: [7], error: null })
    const wrapper = await mountRtuPage(['COM3', 'COM5'])
    await wrapper.find('[data-action="send"]').trigger('click')
    await flushPromises()
    expect(request).toHaveBeenCalledWith({ port: 'COM3', baud: 9600, unit_id: 1, function_code: 3, address: 0, quantity: 1 })
    expect(wrapper.findAll('[data-log-entry]').map((entry) => entry.text())).toEqual([
      expect.stringMatching(/RX\s*Data: \[7\]$/),
      expect.stringMatching(/TX\s*FC3 Addr:0 Qty:1$/),
    ])
  })

  it('asks for a port and sends nothing when none is listed', async () => {
    const request = vi.spyOn(toolsApi, 'modbusRtuClientRequest')
    const wrapper = await mountRtuPage([])
    await wrapper.find('[data-action="send"]').trigger('click')
    expect(toast.error).toHaveBeenCalledWith('Please select a serial port first')
    expect(request).not.toHaveBeenCalled()
    expect(wrapper.findAll('[data-log-entry]')).toHaveLength(0)
  })
})
