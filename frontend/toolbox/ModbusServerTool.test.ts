import { flushPromises, mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { transportApi } from '../link/transportApi'
import { appI18n } from '../shell/i18n'
import { toast } from '../shell/toast'
import ModbusServerTool from './ModbusServerTool.vue'
import { toolsApi } from './toolsApi'

beforeEach(() => {
  appI18n.global.locale.value = 'en'
  vi.spyOn(toast, 'error').mockImplementation(() => {})
  vi.spyOn(toast, 'success').mockImplementation(() => {})
  vi.spyOn(transportApi, 'getSerialPorts').mockResolvedValue(['COM3'])
  for (const read of ['getModbusServerData', 'getModbusRtuServerData'] as const) vi.spyOn(toolsApi, read).mockResolvedValue([])
  for (const listen of ['onModbusServerUpdate', 'onModbusRtuServerUpdate'] as const) vi.spyOn(toolsApi, listen).mockResolvedValue(() => {})
})

// A server left running by the page of another toolbox address: this page learns of it only
// from the refused start, and must then offer the Stop that ends it.
describe.each([
  { kind: 'tcp', start: 'startModbusServer', stop: 'stopModbusServer', refusal: 'Server is already running' },
  { kind: 'rtu', start: 'startModbusRtuServer', stop: 'stopModbusRtuServer', refusal: 'RTU Server is already running' },
] as const)('$kind server page, server started elsewhere', ({ kind, start, stop, refusal }) => {
  it('shows the refusal, then running with Stop; Stop ends the server and Start starts it again', async () => {
    const startCall = vi.spyOn(toolsApi, start).mockRejectedValueOnce(refusal).mockResolvedValue(null)
    const stopCall = vi.spyOn(toolsApi, stop).mockResolvedValue(null)
    const wrapper = mount(ModbusServerTool, { props: { kind }, global: { plugins: [Quasar, appI18n] } })
    await flushPromises()
    const status = () => wrapper.find('[data-field="status"]').text()

    await wrapper.find('[data-action="start"]').trigger('click')
    await flushPromises()
    expect(toast.error).toHaveBeenCalledWith(`Failed to start server: ${refusal}`)
    expect(status()).toBe('Running')
    expect(wrapper.find('[data-action="start"]').exists()).toBe(false)

    await wrapper.find('[data-action="stop"]').trigger('click')
    await flushPromises()
    expect(stopCall).toHaveBeenCalledTimes(1)
    expect(toast.success).toHaveBeenCalledWith('Server stopped')
    expect(status()).toBe('Stopped')

    await wrapper.find('[data-action="start"]').trigger('click')
    await flushPromises()
    expect(startCall).toHaveBeenCalledTimes(2)
    expect(status()).toBe('Running')
    wrapper.unmount()
  })
})
