import { flushPromises, mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { appI18n } from '../../shell/i18n'
import { startComponentCase } from '../../shell/testing/componentCase'
import { useBluetoothStore } from '../bluetooth/bluetoothStore'
import DesktopBluetoothConfigDashboardCard from './DesktopBluetoothConfigDashboardCard.vue'

const SENSOR = { id: 'C4:7F:51:00:00:3B', name: 'Vork Sensor', address: 'C4:7F:51:00:00:3B', rssi: -71, services: [] }

function fakeStore() {
  const store = useBluetoothStore()
  const fakes = {
    initRuntime: vi.fn(),
    startScan: vi.fn(async () => {}),
    stopScan: vi.fn(async () => {}),
    connect: vi.fn(async () => true),
    disconnect: vi.fn(async () => {}),
  }
  Object.assign(store, fakes)
  store.devices = [SENSOR]
  return { store, fakes }
}

beforeEach(startComponentCase)

function mountCard(props: Record<string, unknown> = {}) {
  return mount(DesktopBluetoothConfigDashboardCard, {
    props: { autoStartScan: true, ...props },
    attachTo: document.body,
    global: { plugins: [Quasar, appI18n] },
  })
}

describe('the Bluetooth scan-and-connect card', () => {
  it('searches by itself once shown, and not while hidden', async () => {
    const { fakes } = fakeStore()
    const wrapper = mountCard({ embeddedVisible: false })
    await vi.advanceTimersByTimeAsync(500)
    expect(fakes.initRuntime).toHaveBeenCalledTimes(1)
    expect(fakes.startScan).not.toHaveBeenCalled()
    await wrapper.setProps({ embeddedVisible: true })
    await vi.advanceTimersByTimeAsync(99)
    expect(fakes.startScan).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(fakes.startScan).toHaveBeenCalledWith(10)
  })

  it('reports a refused connect and searches again 320 ms later; a good one is reported too', async () => {
    const { fakes } = fakeStore()
    const wrapper = mountCard({ autoStartScan: true })
    await vi.advanceTimersByTimeAsync(100)
    fakes.startScan.mockClear()
    fakes.connect.mockResolvedValueOnce(false)
    await wrapper.get('[data-testid="bluetooth-card-row"]').trigger('click')
    await flushPromises()
    expect(wrapper.emitted('connect-failed')).toEqual([[SENSOR]])
    await vi.advanceTimersByTimeAsync(319)
    expect(fakes.startScan).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(fakes.startScan).toHaveBeenCalledTimes(1)

    await wrapper.get('[data-testid="bluetooth-card-row"]').trigger('click')
    await flushPromises()
    expect(wrapper.emitted('connect-success')).toEqual([[SENSOR]])
  })

  it('the scan button stops a running search, else empties the list and searches', async () => {
    const { store, fakes } = fakeStore()
    const wrapper = mountCard({ autoStartScan: false })
    store.isScanning = true
    await flushPromises()
    await wrapper.get('[data-testid="bluetooth-card-scan"]').trigger('click')
    expect(fakes.stopScan).toHaveBeenCalledTimes(1)
    expect(fakes.startScan).not.toHaveBeenCalled()

    store.isScanning = false
    await flushPromises()
    await wrapper.get('[data-testid="bluetooth-card-scan"]').trigger('click')
    await flushPromises()
    expect(store.devices).toEqual([])
    expect(fakes.startScan).toHaveBeenCalledWith(10)
  })
})
