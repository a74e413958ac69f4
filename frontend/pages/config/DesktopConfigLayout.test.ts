// The configuration layout shared by the serial and the Bluetooth page, for an RTU: the device
// card previews the uplink packet, the application tab holds the rule editor with its board,
// and what the editor hands back reaches the page as the layout's own events. For a DTU, the
// pending bar's Restore reaches the script payload boxes.
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { Quasar } from 'quasar'
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { ConfigFieldSchema } from '../../params/configFieldSchema'
import { DeviceType } from '../../params/deviceTypes'
import { normalizeParamShape } from '../../params/paramShape'
import { ProtocolParam } from '../../params/protocolParam'
import { ensureRtuEventConfig } from '../../params/rtuEventConfig'
import { appI18n, setLocale } from '../../shell/i18n'
import DesktopConfigLayout from './DesktopConfigLayout.vue'

const KM44_PACKET = [22, 0, 0, 0x52, 0x08, 0, 0x2e, 0xe0, 0, 0x13, 0x88, 0, 0x13, 0x88, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x0c, 0xe4]
const KM41_PACKET = [0x13, 0, 0, 0x0f, 0xa0, 0x01, 0x27, 0x10, 0, 0x01, 0, 0, 0x01, 0x01, 0, 0, 0x04, 0xb0]

function deviceTree(type: DeviceType): ProtocolParam {
  const tree = new ProtocolParam()
  tree.info.dev_type = type
  normalizeParamShape(tree)
  tree.heartbeat_interval = 60
  return ensureRtuEventConfig(tree)
}

/** Lets the panels load and the watchers run. */
async function settle() {
  for (let i = 0; i < 5; i += 1) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
}

function mountLayout(type: DeviceType, liveBuffer: number[]) {
  document.body.innerHTML = '<div id="app-area"></div>'
  const configOld = deviceTree(type)
  const config = JSON.parse(JSON.stringify(configOld)) as Record<string, unknown>
  const wrapper = mount(DesktopConfigLayout, {
    attachTo: document.body,
    props: { isConnected: true, deviceType: type, config, configOld: configOld as never, fieldMeta: ConfigFieldSchema, topAnyBuffer: liveBuffer },
    global: { plugins: [[Quasar, {}], appI18n, createPinia()] },
  })
  return { wrapper, config }
}

async function openAppTab(wrapper: ReturnType<typeof mountLayout>['wrapper']) {
  const tab = wrapper.findAll('[role="tab"]').find((button) => button.text().includes('App Params'))!
  await tab.trigger('click')
  await settle()
}

// The panels load on first show; loading them once here keeps that out of the tests' waits.
beforeAll(async () => {
  await Promise.all([
    import('../../components/rtu/RtuPacketPreview.vue'),
    import('../../components/rtu/DesktopRtuEventConfigPanel.vue'),
    import('./panels/HeartbeatMappingPanel.vue'),
  ])
}, 60_000)

afterEach(() => {
  document.body.innerHTML = ''
})

describe('configuration layout of an RTU', () => {
  it.each([
    [DeviceType.RtuKm44, KM44_PACKET, '32B', 27],
    [DeviceType.RtuKm41, KM41_PACKET, '18B', 15],
  ])('type %i previews its packet in the device card and shows the board in the application tab', async (type, packet, total, segments) => {
    setLocale('en')
    const { wrapper } = mountLayout(type, packet)
    await settle()
    const card = wrapper.find('[data-testid="device-card"]')
    expect(card.find('[data-test="packet-total"]').text()).toBe(total)
    await card.find('[data-test="packet-fields-toggle"]').trigger('click')
    expect(card.findAll('[data-test="packet-segment"]')).toHaveLength(segments)
    // Without a transmit notice the badge has nothing to count.
    expect(card.find('[data-test="heartbeat-badge"]').text()).toBe('--')

    await openAppTab(wrapper)
    expect(wrapper.find('[data-test="rtu-event-config-panel"]').exists()).toBe(true)
    expect(wrapper.find('[data-test="rtu-board"]').exists()).toBe(true)
    wrapper.unmount()
  })

  it('a DTU keeps the heartbeat mapping panel and gets no rule editor', async () => {
    setLocale('en')
    const { wrapper } = mountLayout(DeviceType.Dtu, [])
    await settle()
    expect(wrapper.find('[data-testid="heartbeat-panel"]').exists()).toBe(true)
    expect(wrapper.find('[data-test="rtu-event-config-panel"]').exists()).toBe(false)
    wrapper.unmount()
  })

  it('Restore shows a DTU\'s script payload exactly, where a heartbeat\'s copy kept the half-typed digit', async () => {
    setLocale('en')
    const { wrapper, config } = mountLayout(DeviceType.Dtu, [])
    const deviceCopy = () => ({ config: JSON.parse(JSON.stringify(config)) })
    await wrapper.setProps({ hasPendingChanges: true, onRestore: () => wrapper.setProps(deviceCopy()) })
    for (const tab of wrapper.findAll('[role="tab"]')) {
      await tab.trigger('click')
      if (wrapper.find('[data-testid="script-table"]').exists()) break
    }
    const box = wrapper.find('[data-testid="script-table"] tr[data-slot="1"] [data-test="payload-hex"]')
    await box.setValue('A1 B2 C')
    await wrapper.setProps(deviceCopy())
    expect((box.element as HTMLTextAreaElement).value).toBe('A1 B2 C')
    await wrapper.find('[data-testid="restore"]').trigger('click')
    await settle()
    expect((box.element as HTMLTextAreaElement).value).toBe('')
    wrapper.unmount()
  })

  it('an edit on the board becomes a change of the page, and an output switch a relay control', async () => {
    setLocale('en')
    const { wrapper } = mountLayout(DeviceType.RtuKm44, KM44_PACKET)
    await settle()
    await openAppTab(wrapper)

    const period = wrapper.find('[data-test="heartbeat-interval"] input')
    await period.setValue('120')
    await period.trigger('blur')
    await settle()
    const changes = wrapper.emitted('change')!.map(([change]) => change as { path: string; value: unknown })
    expect(changes.find((change) => change.path === 'heartbeat_interval')?.value).toBe(120)

    // Relay 2 is reported on, so only Off would be refused; Toggle is sent.
    await wrapper.find('[data-test="output-menu-1"]').trigger('click')
    await settle()
    document.querySelector<HTMLElement>('[data-test="output-action-2"]')!.click()
    await settle()
    expect(wrapper.emitted('rtu-relay-control')).toEqual([[{ relayIndex: 1, action: 2 }]])
    wrapper.unmount()
  })
})
