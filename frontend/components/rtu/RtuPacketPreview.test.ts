import { mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appI18n, setLocale } from '../../shell/i18n'
import RtuPacketPreview from './RtuPacketPreview.vue'

const KM41_EXAMPLE = [0x13, 0x00, 0x00, 0x0f, 0xa0, 0x01, 0x27, 0x10, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x04, 0xb0]
const NOW = Date.UTC(2026, 0, 1)

function preview(props: Record<string, unknown>) {
  return mount(RtuPacketPreview, {
    props: { deviceType: 22, liveBuffer: [], lastHeartbeatTs: 0, ...props },
    global: { plugins: [[Quasar, {}], appI18n] },
  })
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(NOW)
  setLocale('en')
})
afterEach(() => vi.useRealTimers())

describe('uplink packet preview', () => {
  it('shows a compact packet on a four-relay page with its own layout and total, its fields on request', async () => {
    const wrapper = preview({ liveBuffer: KM41_EXAMPLE })
    expect(wrapper.find('[data-test="packet-total"]').text()).toBe('18B')
    expect(wrapper.find('[data-test="packet-hex"]').text()).toBe('13 00 00 0F A0 01 27 10 00 01 00 00 01 01 00 00 04 B0')
    const toggle = wrapper.find('[data-test="packet-fields-toggle"]')
    expect(wrapper.findAll('[data-test="packet-segment"]')).toHaveLength(0)
    expect(toggle.text()).toContain('Show fields')
    await toggle.trigger('click')
    expect(wrapper.findAll('[data-test="packet-segment"]')).toHaveLength(15)
    expect(wrapper.find('[data-test="packet-segment"]').text()).toContain('Device Type (1B)')
    expect(toggle.text()).toContain('Hide fields')
    await toggle.trigger('click')
    expect(wrapper.findAll('[data-test="packet-segment"]')).toHaveLength(0)
  })

  it('shows the empty text and no total without a packet, and "--" with nothing to count from', () => {
    const wrapper = preview({ nextHeartbeatStatus: 'scheduled' })
    expect(wrapper.find('[data-test="packet-empty"]').text()).toBe('No heartbeat / report payload received yet.')
    expect(wrapper.find('[data-test="packet-total"]').exists()).toBe(false)
    expect(wrapper.find('[data-test="heartbeat-badge"]').text()).toBe('--')
  })

  it('counts down to the next heartbeat, then shows the age of the last packet at each tick', async () => {
    const wrapper = preview({ liveBuffer: KM41_EXAMPLE, lastHeartbeatTs: NOW - 73_000, nextHeartbeatAt: NOW + 2100, nextHeartbeatStatus: 'scheduled' })
    expect(wrapper.find('[data-test="heartbeat-badge"]').text()).toBe('3s')
    await vi.advanceTimersByTimeAsync(2000)
    expect(wrapper.find('[data-test="heartbeat-badge"]').text()).toBe('1s')
    await vi.advanceTimersByTimeAsync(1000)
    expect(wrapper.find('[data-test="heartbeat-badge"]').text()).toBe('1m')
    wrapper.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })

  it('counts a notice that arrives between ticks from its arrival', async () => {
    const wrapper = preview({ liveBuffer: KM41_EXAMPLE })
    await vi.advanceTimersByTimeAsync(1900)
    await wrapper.setProps({ nextHeartbeatAt: Date.now() + 30_000, nextHeartbeatStatus: 'scheduled' })
    expect(wrapper.find('[data-test="heartbeat-badge"]').text()).toBe('30s')
    wrapper.unmount()
  })
})
