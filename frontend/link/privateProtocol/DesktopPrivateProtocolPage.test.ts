import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { mergeIntoCatalogs } from '../../shell/catalogMerge'
import { appI18n, setLocale } from '../../shell/i18n'
import DesktopPrivateProtocolPage from './DesktopPrivateProtocolPage.vue'
import { privateProtocolMessages } from './privateProtocolMessages'
import { usePrivateProtocolStore } from './privateProtocolStore'
import { useSerialStore } from '../serial/serialStore'

vi.mock('../../shell/bridge', () => ({ invoke: vi.fn(async () => ({ connected: false })), listen: vi.fn(async () => () => {}) }))
vi.mock('../../shell/toast', () => ({ toast: { success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() } }))
import { invoke } from '../../shell/bridge'
import { toast } from '../../shell/toast'

async function openPage(path: string) {
  const pinia = createPinia()
  setActivePinia(pinia)
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/home', component: { template: '<div />' } },
      { path: '/desktop/private-protocol', component: DesktopPrivateProtocolPage },
    ],
  })
  await router.push(path)
  const wrapper = mount({ template: '<router-view />' }, { global: { plugins: [[Quasar, {}], appI18n, pinia, router] } })
  await flushPromises()
  return { wrapper, router, store: usePrivateProtocolStore() }
}

beforeEach(() => {
  mergeIntoCatalogs(privateProtocolMessages)
  setLocale('en')
  vi.mocked(invoke).mockReset()
  vi.mocked(toast.error).mockClear()
})

describe('the private-protocol page', () => {
  it('without a port in the query says so and leaves the serial port alone', async () => {
    const { wrapper } = await openPage('/desktop/private-protocol?deviceModel=VORK-DTU')
    expect(toast.error).toHaveBeenCalledWith('Valid private-protocol serial information is missing')
    const commands = vi.mocked(invoke).mock.calls.map(([command]) => command)
    expect(commands.filter((command) => command.startsWith('transport_') || command.includes('auto_detect'))).toEqual([])
    expect(wrapper.find('.pp-connection-label').text()).toBe('Disconnected')
  })

  it('Back while the port opens waits until the connect has closed it again, and reports no failure', async () => {
    let opened: () => void = () => {}
    vi.mocked(invoke).mockImplementation(async (command: string) => {
      if (command === 'transport_connect') await new Promise<void>((resolve) => (opened = resolve))
      return { connected: false }
    })
    const commands = () => vi.mocked(invoke).mock.calls.map(([command]) => command)
    const { router, store } = await openPage('/desktop/private-protocol?port=/dev/pts/7&baud=115200&deviceModel=VORK-DTU')
    await vi.waitFor(() => expect(commands()).toContain('transport_connect'))
    let left = false
    const leaving = router.push('/home').then(() => (left = true))
    await flushPromises()
    expect(left).toBe(false)
    opened()
    await leaving
    expect(commands().slice(commands().indexOf('transport_connect'))).toContain('transport_disconnect')
    expect(store).toMatchObject({ connected: false, connecting: false, connectionPhase: 'disconnected' })
    expect(useSerialStore().exclusiveSessionActive).toBe(false)
    expect(toast.error).not.toHaveBeenCalled()
  })

  it('shows device texts as text, a failed initialisation in its own words, and AUTO for a gap of 0', async () => {
    const { wrapper, store } = await openPage('/desktop/private-protocol')
    store.connectionPhase = 'error'
    store.lastError = 'unexpected device model: <b>X</b>'
    store.logs.push({ id: 1, time: '10:00:00.000', direction: 'rx', line: '<img src=x onerror=alert(1)>' })
    Object.assign(store.slaves[1], { state: 'online', gapMs: 0, responseTimeoutMs: null, lastDataHex: '<i>AB</i>' })
    await nextTick()
    expect(wrapper.find('.pp-connection-label').text()).toBe('Initialization failed')
    expect(wrapper.find('.pp-banner__text').text()).toBe('The device returned invalid protocol data')
    expect(wrapper.find('.pp-log__line').text()).toBe('<img src=x onerror=alert(1)>')
    expect(wrapper.find('img').exists()).toBe(false)
    expect(wrapper.find('.pp-table i').exists()).toBe(false)
    expect(wrapper.find('.pp-timing').text()).toBe('— / AUTO')
  })

  it('keeps amber for a node that answered and went quiet, not for the nodes never seen', async () => {
    const { wrapper, store } = await openPage('/desktop/private-protocol')
    for (const slot of store.slaves) slot.state = 'missing'
    Object.assign(store.slaves[0], { state: 'online', lastSeenAt: '10:00:01.000' })
    Object.assign(store.slaves[1], { lastSeenAt: '09:58:30.000' })
    await nextTick()
    const amberDots = wrapper.findAll('.pp-node').filter((node) => node.find('.pp-dot--missing').exists())
    expect(amberDots.map((node) => node.attributes('data-node'))).toEqual(['2'])
    const amberStates = wrapper.findAll('.pp-table__row').filter((row) => row.find('.pp-state--missing').exists())
    expect(amberStates.map((row) => row.attributes('data-node'))).toEqual(['2'])
    expect(wrapper.findAll('.pp-table__row .pp-state').map((state) => state.text())).toEqual(['Online', ...Array(15).fill('Offline')])
  })

  it('shows a node\'s data byte by byte and its length on one line', async () => {
    const { wrapper, store } = await openPage('/desktop/private-protocol')
    Object.assign(store.slaves[0], { state: 'online', lastDataHex: '01030800C800C900CA00', lastDataBytes: 10 })
    await nextTick()
    const data = wrapper.find('.pp-table__row .pp-data')
    expect(data.text()).toMatch(/^01 03 08 00 C8 00 C9 00 CA 00\s/)
    expect(data.find('.pp-data__bytes').text()).toBe('10 bytes')
  })

  it('refuses live collection with an odd payload in the notice of a failed validation', async () => {
    const { wrapper, store } = await openPage('/desktop/private-protocol')
    Object.assign(store, { initialized: true, selectedNodes: [2], pollPayload: 'ABC' })
    await nextTick()
    await wrapper.find('.pp-poll').trigger('click')
    expect(toast.error).toHaveBeenCalledWith('Configuration validation failed: Invalid hexadecimal data')
    // Without a selection the button is disabled; the store refuses as well.
    Object.assign(store, { pollPayload: 'AB', selectedNodes: [] })
    await nextTick()
    expect(wrapper.find('.pp-poll').attributes('disabled')).toBeDefined()
    expect(() => store.startPolling()).toThrow('no slave node selected')
  })
})
