import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { appI18n, setLocale } from '../../shell/i18n'
import MaskDialog from '../../shell/components/MaskDialog.vue'
import DesktopSerialAssistant from './DesktopSerialAssistant.vue'

const backEnd = vi.hoisted(() => ({ dropped: 0, handlers: new Map<string, Set<(payload: unknown) => void>>() }))

vi.mock('../../shell/bridge', () => ({
  EVENTS_DROPPED_EVENT: 'events_dropped',
  droppedEventCount: () => backEnd.dropped,
  invoke: vi.fn(async (command: string) => (command === 'get_serial_ports' || command === 'plugin:fs|read_dir' ? [] : { connected: false })),
  listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
    const set = backEnd.handlers.get(event) ?? new Set()
    backEnd.handlers.set(event, set)
    set.add(handler)
    return () => set.delete(handler)
  }),
}))

/** The back end's notice of dropped events, counted first by the bridge as the real one does. */
function dropEvents(count: number) {
  backEnd.dropped += count
  for (const handler of backEnd.handlers.get('events_dropped') ?? []) handler({ count })
}

async function openAssistant() {
  const pinia = createPinia()
  setActivePinia(pinia)
  const wrapper = mount(DesktopSerialAssistant, { global: { plugins: [[Quasar, {}], appI18n, pinia] } })
  await flushPromises()
  return wrapper
}

beforeEach(() => {
  setLocale('en')
  backEnd.dropped = 0
  backEnd.handlers.clear()
})

describe('the serial assistant', () => {
  it('shows the events the back end dropped, those before it opened included', async () => {
    backEnd.dropped = 2
    const wrapper = await openAssistant()
    expect(wrapper.find('.serial-assistant__dropped-events').text()).toBe('2 events dropped: the page fell behind the device')
    dropEvents(5)
    await flushPromises()
    expect(wrapper.find('.serial-assistant__dropped-events').text()).toBe('7 events dropped: the page fell behind the device')
  })

  it('shows no such line while nothing was dropped', async () => {
    const wrapper = await openAssistant()
    expect(wrapper.find('.serial-assistant__dropped-events').exists()).toBe(false)
  })
})

describe('the side panels', () => {
  it.each([
    ['settings', '.serial-assistant__settings'],
    ['send', '.serial-assistant__send'],
  ])('the %s panel closes on Esc', async (_name, opener) => {
    document.body.innerHTML = '<div id="app-area"></div>'
    const pinia = createPinia()
    setActivePinia(pinia)
    const wrapper = mount(DesktopSerialAssistant, { attachTo: '#app-area', global: { plugins: [[Quasar, {}], appI18n, pinia] } })
    await flushPromises()
    const shownPanels = () => wrapper.findAllComponents(MaskDialog).filter((panel) => panel.props('show')).length
    await wrapper.find(opener).trigger('click')
    await new Promise((resolve) => setTimeout(resolve, 20))
    expect(shownPanels()).toBe(1)
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await flushPromises()
    expect(shownPanels()).toBe(0)
    wrapper.unmount()
  })
})
