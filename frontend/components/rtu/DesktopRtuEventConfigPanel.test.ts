// The editor and the terminal board of a four-relay RTU, over the protocol engine and a
// configuration device: an edit on the board reaches the page's parameters and the save writes
// the one changed record; an output switched from the board sends one control frame.
import { mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { Quasar } from 'quasar'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { collectChanges } from '../../params/collectChanges'
import { DeviceType } from '../../params/deviceTypes'
import { normalizeParamShape } from '../../params/paramShape'
import { ProtocolParam } from '../../params/protocolParam'
import { ensureRtuEventConfig } from '../../params/rtuEventConfig'
import { Command } from '../../protocol/commands'
import { ConfigDevice } from '../../protocol/testing/configDevice'
import { engineOver, settle } from '../../protocol/testing/engineFixture'
import { appI18n, setLocale } from '../../shell/i18n'
import DesktopRtuEventConfigPanel from './DesktopRtuEventConfigPanel.vue'
import { RtuRelayAction } from './rtuEnums'
import type { RtuRuleModel } from './rtuRuleModel'

vi.mock('../../shell/toast', () => ({ toast: { success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() } }))
import { toast } from '../../shell/toast'

/** A KM44 packet with relay 2 on and AI1 at 21 mA. */
const PACKET = [22, 0, 0, 0x52, 0x08, 0, 0x2e, 0xe0, 0, 0x13, 0x88, 0, 0x13, 0x88, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x0c, 0xe4]

function deviceTree(): ProtocolParam {
  const tree = new ProtocolParam()
  tree.info.dev_type = DeviceType.RtuKm44
  tree.info.version.protocol = '5.0.0'
  normalizeParamShape(tree)
  // As read from the device: the base record gives the uplink period.
  tree.heartbeat_interval = 60
  return ensureRtuEventConfig(tree)
}

function mountPanel(config: Record<string, unknown>, configOld: ProtocolParam) {
  document.body.innerHTML = '<div id="app-area"></div>'
  return mount(DesktopRtuEventConfigPanel, {
    attachTo: document.body,
    props: { deviceType: DeviceType.RtuKm44, config, configOld: configOld as never, snapshotReady: true, isConnected: true, liveBuffer: PACKET },
    global: { plugins: [[Quasar, {}], appI18n, createPinia()] },
  })
}

/** Lets the dialogs attach to the app area and the watchers run. */
const settleView = () => vi.advanceTimersByTimeAsync(20)
const inArea = (selector: string) => document.querySelector<HTMLElement>(`#app-area ${selector}`)

beforeEach(() => {
  vi.useFakeTimers()
  setLocale('en')
  vi.mocked(toast.info).mockClear()
  vi.mocked(toast.error).mockClear()
})
afterEach(() => vi.useRealTimers())

describe('RTU rule editor on the board', () => {
  it('an input direction ticked in its dialog is emitted and the save writes that input record alone', async () => {
    const device = new ConfigDevice()
    const { engine } = engineOver(device.script)
    const snapshot = deviceTree()
    const edited = JSON.parse(JSON.stringify(snapshot)) as Record<string, unknown>
    const wrapper = mountPanel(edited, snapshot)
    await settleView()

    await wrapper.find('[data-test="target-d2"]').trigger('click')
    await settleView()
    expect(inArea('[data-test="rtu-channel-dialog"]')?.textContent).toContain('Digital Input 2 Settings')
    inArea('[data-test="tab-report"]')!.click()
    await settleView()
    inArea('[data-test="input-direction-2"]')!.click()
    await settleView()

    const emitted = wrapper.emitted('update:config')!.at(-1)![0] as RtuRuleModel
    expect(emitted.inputs[1]).toEqual({ enabled: true, monitor_mode: 1, change_flags: 2 })
    expect((edited.inputs as RtuRuleModel['inputs'])[1]).toEqual({ enabled: true, monitor_mode: 1, change_flags: 2 })

    const changes = collectChanges(snapshot, edited, [])
    expect(changes.map((change) => [change.instr, change.index])).toEqual([[Command.RtuInput, 1]])
    expect(await settle(engine.save_data(changes, edited as never))).toBe(true)
    expect(device.sets).toEqual([{ instr: Command.RtuInput, data: [1, 1, 1, 2] }])
    wrapper.unmount()
  })

  it('shows the live values of the packet and refuses a pulse timer longer than its period', async () => {
    const snapshot = deviceTree()
    const edited = JSON.parse(JSON.stringify(snapshot)) as Record<string, unknown>
    const wrapper = mountPanel(edited, snapshot)
    await settleView()
    expect(wrapper.findAll('[data-test="pin-AI1"]')[0]!.text()).toContain('21.000 mA')

    await wrapper.find('[data-test="target-rt_1"]').trigger('click')
    await settleView()
    inArea('[data-test="tab-timer"]')!.click()
    await settleView()
    inArea('[data-test="timer-enabled"]')!.click()
    await settleView()
    const before = wrapper.emitted('update:config')?.length ?? 0
    expect(before).toBe(1)
    // The default pulse equals the default period: a pulse action must be refused.
    const relays = (wrapper.vm as unknown as { $: { setupState: { ruleModel: RtuRuleModel } } }).$.setupState.ruleModel.relays
    relays[0]!.timer_action = RtuRelayAction.PulseOn
    await settleView()
    expect(toast.error).toHaveBeenCalledWith('Relay 1: pulse duration must be shorter than the timer period.')
    expect(wrapper.emitted('update:config')).toHaveLength(before)
    expect((edited.relays as RtuRuleModel['relays'])[0]!.timer_action).toBe(RtuRelayAction.Off)
    wrapper.unmount()
  })
})

describe('serial scripts on the board', () => {
  it('lists slots 1 to 4, and a periodic trigger switched off is emitted as period 0', async () => {
    const snapshot = deviceTree()
    snapshot.script[2]!.period = 300
    const edited = JSON.parse(JSON.stringify(snapshot)) as Record<string, unknown>
    const wrapper = mountPanel(edited, snapshot)
    await settleView()
    await wrapper.find('[data-test="target-serial"]').trigger('click')
    await settleView()
    expect(document.querySelectorAll('#app-area tr[data-slot]')).toHaveLength(4)
    const trigger = (slot: number) => inArea(`tr[data-slot="${slot}"] .script-table__period`)!
    expect(trigger(2).textContent).toContain('Period')
    expect(trigger(1).textContent).toContain('Not Set')

    trigger(2).querySelector<HTMLElement>('.q-chip')!.click()
    await settleView()
    expect(inArea('[data-test="rtu-trigger-dialog"]')!.textContent).toContain('Script #2 Triggers')
    inArea('[data-test="script-period-enable"]')!.click()
    await settleView()
    const part = wrapper.emitted('update:config')!.at(-1)![0] as { script: Array<{ period: number }>; script_events: unknown[] }
    expect(part.script.map((slot) => slot.period)).toEqual([0, 0, 0, 0, 0])
    expect(part.script_events[0]).toEqual({ enable: false, source_index: 0, change_flags: 1 })

    Array.from(document.querySelectorAll<HTMLButtonElement>('#app-area button'))
      .find((button) => button.textContent?.includes('RS232/RS485 Test'))!
      .click()
    expect(wrapper.emitted('script-link-test')).toHaveLength(1)
    wrapper.unmount()
  })
})

describe('output control from the board', () => {
  it('sends Toggle once while pending, tells instead of sending On to an output already on, and the engine sends one B5 frame', async () => {
    const snapshot = deviceTree()
    const wrapper = mountPanel(JSON.parse(JSON.stringify(snapshot)), snapshot)
    await settleView()
    const board = wrapper.findComponent({ name: 'RtuTerminalBoard' })

    board.vm.$emit('output-action', 1, RtuRelayAction.On)
    await settleView()
    expect(toast.info).toHaveBeenCalledWith('Relay 2 is already closed')
    expect(wrapper.emitted('relay-control')).toBeUndefined()

    board.vm.$emit('output-action', 1, RtuRelayAction.Toggle)
    board.vm.$emit('output-action', 1, RtuRelayAction.Toggle)
    await settleView()
    expect(wrapper.emitted('relay-control')).toEqual([[{ relayIndex: 1, action: RtuRelayAction.Toggle }]])
    expect(wrapper.find('[data-test="output-menu-1"]').attributes('disabled')).toBeDefined()
    await vi.advanceTimersByTimeAsync(400)
    expect(wrapper.find('[data-test="output-menu-1"]').attributes('disabled')).toBeUndefined()

    const device = new ConfigDevice()
    const { engine } = engineOver((request) => (request[2] === Command.RtuRelayCtrl ? device.script(request) : undefined))
    const [payload] = wrapper.emitted('relay-control')![0] as [{ relayIndex: number; action: number }]
    expect(await settle(engine.rtu_relay_control(payload.relayIndex, payload.action))).toBe(true)
    expect(device.sets).toEqual([{ instr: Command.RtuRelayCtrl, data: [1, 2, 0, 0] }])
    wrapper.unmount()
  })

  it('shows the empty card and no board until a snapshot is read', async () => {
    document.body.innerHTML = '<div id="app-area"></div>'
    const wrapper = mount(DesktopRtuEventConfigPanel, {
      props: { deviceType: DeviceType.RtuKm41, config: {}, snapshotReady: false, isConnected: false },
      global: { plugins: [[Quasar, {}], appI18n, createPinia()] },
    })
    expect(wrapper.find('[data-test="rtu-board"]').exists()).toBe(false)
    expect(wrapper.find('[data-test="rtu-no-data"]').text()).toBe('No Data')
  })
})
