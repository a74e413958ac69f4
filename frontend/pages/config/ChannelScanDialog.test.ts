import { flushPromises, mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { LorawanRegion } from '../../params/regions'
import { appI18n } from '../../shell/i18n'
import { startComponentCase } from '../../shell/testing/componentCase'
import ChannelScanDialog from './ChannelScanDialog.vue'

beforeEach(startComponentCase)

async function mountDialog(props: Record<string, unknown>) {
  const wrapper = mount(ChannelScanDialog, {
    props: { modelValue: true, connected: true, ...props },
    attachTo: document.body,
    global: { plugins: [Quasar, appI18n] },
  })
  await vi.advanceTimersByTimeAsync(200)
  await flushPromises()
  return wrapper
}

const eu868 = { info: { region: LorawanRegion.Eu868 } }

describe('band map dialog', () => {
  it('starts with the whole band of the region', async () => {
    const wrapper = await mountDialog({ config: eu868 })
    ;(document.querySelector('[data-test="scan-start"]') as HTMLElement).click()
    expect(wrapper.emitted('start')).toEqual([[{ channelStart: 0, channelEnd: 31, sfStart: 7, sfEnd: 12 }]])
  })

  it.each([
    { when: 'running', props: { running: true }, stop: true },
    { when: 'a start waits for its answer', props: { starting: true }, stop: false },
    { when: 'without a link', props: { connected: false }, stop: false },
  ])('cannot start $when', async ({ props, stop }) => {
    const wrapper = await mountDialog({ config: eu868, ...props })
    const start = document.querySelector('[data-test="scan-start"]') as HTMLButtonElement
    expect(start.disabled).toBe(true)
    start.click()
    expect(wrapper.emitted('start')).toBeUndefined()
    expect((document.querySelector('[data-test="scan-stop"]') as HTMLButtonElement).disabled).toBe(!stop)
  })

  it('widens the map to a result outside the range and shows the current round and cell', async () => {
    const result = { round: 2, channel: 40, sf: 9, rssiAvg: -100 }
    await mountDialog({
      config: { info: { region: LorawanRegion.Cn470 } },
      latest: { '40-9': result },
      history: { '40-9': { ...result, rssiAvg: -104 } },
      results: [result],
    })
    expect(document.querySelectorAll('.scan-grid__axis:not(.scan-grid__freq)')).toHaveLength(96)
    expect(document.querySelector('[data-test="scan-round"]')?.textContent).toBe('Round 2 · CH40 / SF9')
    expect(document.querySelector('[data-test="scan-average"]')?.textContent).toBe('-104 dBm')
  })
})
