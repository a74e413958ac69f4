// What each terminal shows: disabled channels, channels changed against the device, live
// values and states from the latest uplink packet; and the rules of the output menu, which
// never switches an output to the state the packet already reports.
import type { RtuCapabilities } from '../../params/rtuCapabilities'
import type { RtuUplinkPacket } from '../../params/rtuPacket'
import type { PlacedPin } from './rtuBoardLayout'
import { outputSlotOfGroup, POWER_GROUP } from './rtuBoardLayout'
import { RtuRelayAction } from './rtuEnums'
import { exportRtuRuleModel, type RtuRuleModel } from './rtuRuleModel'

export type Tone = 'ok' | 'warn' | 'neutral'

export interface PinState {
  disabled: boolean
  changed: boolean
  active: boolean
  dotTone: 'green' | 'red' | 'grey'
  liveText: string
  liveUnit: string
  liveTone: Tone
}

export interface BoardInputs {
  capabilities: RtuCapabilities
  model: RtuRuleModel
  snapshot: RtuRuleModel
  packet: RtuUplinkPacket | undefined
  connected: boolean
  inputHighText: string
  inputLowText: string
}

type Channel = { kind: 'analog'; slot: number; current: boolean } | { kind: 'input'; slot: number } | { kind: 'output'; slot: number } | undefined

/** The channel a pin stands for, from its click group. */
function channelOf(pin: PlacedPin, capabilities: RtuCapabilities): Channel {
  const group = pin.hover ?? ''
  const analog = /^(ai|av)(\d)$/.exec(group)
  if (analog) {
    const slots = analog[1] === 'ai' ? capabilities.aiSlots : capabilities.avSlots
    const slot = slots[Number(analog[2]) - 1]
    return slot === undefined ? undefined : { kind: 'analog', slot, current: analog[1] === 'ai' }
  }
  const input = /^d(\d)$/.exec(group)
  if (input) return { kind: 'input', slot: Number(input[1]) - 1 }
  const output = outputSlotOfGroup(group)
  return output === undefined ? undefined : { kind: 'output', slot: output }
}

/** Whether the packet reports the output on; undefined without a packet. */
export function outputIsOn(packet: RtuUplinkPacket | undefined, slot: number): boolean | undefined {
  if (!packet) return undefined
  return (packet[`relay${slot + 1}` as 'relay1'] ?? 0) !== 0
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b)

export function channelChanged(inputs: Pick<BoardInputs, 'model' | 'snapshot'>, kind: 'analog' | 'input' | 'output', slot: number): boolean {
  const model = exportRtuRuleModel(inputs.model)
  const snapshot = exportRtuRuleModel(inputs.snapshot)
  const list = kind === 'analog' ? 'analogs' : kind === 'input' ? 'inputs' : 'relays'
  return !same(model[list][slot], snapshot[list][slot])
}

export function pinState(pin: PlacedPin, inputs: BoardInputs): PinState {
  const state: PinState = { disabled: false, changed: false, active: false, dotTone: 'grey', liveText: '', liveUnit: '', liveTone: 'neutral' }
  if (pin.hover === POWER_GROUP && pin.label === '+') state.active = inputs.connected
  const channel = channelOf(pin, inputs.capabilities)
  const packet = inputs.packet
  if (channel?.kind === 'analog') {
    const analog = inputs.model.analogs[channel.slot]!
    state.disabled = !analog.enabled
    state.changed = channelChanged(inputs, 'analog', channel.slot)
    if (packet) {
      const key = (['current1', 'current2', 'voltage1', 'voltage2'] as const)[channel.slot]!
      const raw = packet[key]
      state.liveText = (raw / 1000).toFixed(3)
      state.liveUnit = channel.current ? 'mA' : 'V'
      state.liveTone = !analog.enabled ? 'neutral' : raw < analog.lower_limit || raw > analog.upper_limit ? 'warn' : 'ok'
    }
  } else if (channel?.kind === 'input') {
    const input = inputs.model.inputs[channel.slot]!
    state.disabled = !input.enabled
    state.changed = channelChanged(inputs, 'input', channel.slot)
    const high = packet ? (packet[`di${channel.slot + 1}` as 'di1'] ?? 0) !== 0 : false
    state.active = high
    if (packet && input.enabled) {
      state.liveText = high ? inputs.inputHighText : inputs.inputLowText
      state.liveTone = high ? 'ok' : 'neutral'
    }
  } else if (channel?.kind === 'output') {
    state.disabled = !inputs.model.relays[channel.slot]!.enabled
    state.changed = channelChanged(inputs, 'output', channel.slot)
    const on = outputIsOn(packet, channel.slot)
    if (pin.label === 'NO' || pin.label.startsWith('DO')) state.active = on === true
    if (pin.label === 'NC') state.active = on === false
  }
  if (state.active) state.dotTone = pin.label === 'NC' ? 'green' : 'red'
  if (state.liveTone === 'warn') state.dotTone = 'red'
  return state
}

export const OUTPUT_MENU_ACTIONS: readonly RtuRelayAction[] = [
  RtuRelayAction.On,
  RtuRelayAction.Off,
  RtuRelayAction.Toggle,
  RtuRelayAction.PulseOn,
  RtuRelayAction.PulseOff,
  RtuRelayAction.PulseToggle,
]

/** On is greyed while the output is on, Off while it is off; nothing is greyed without a packet. */
export function outputActionDisabled(action: RtuRelayAction, on: boolean | undefined): boolean {
  if (on === undefined) return false
  return (action === RtuRelayAction.On && on) || (action === RtuRelayAction.Off && !on)
}

export type OutputChoice = 'send' | 'already_on' | 'already_off'

export function outputChoice(action: RtuRelayAction, on: boolean | undefined): OutputChoice {
  if (action === RtuRelayAction.On && on === true) return 'already_on'
  if (action === RtuRelayAction.Off && on === false) return 'already_off'
  return 'send'
}

export const OUTPUT_PENDING_MS = 400

/**
 * The one command in flight per output: while an output's mark is set its menu is disabled, so
 * a second click cannot send the command again. The mark clears after `pendingMs` whatever the
 * device answered; the outcome shows in the next packet.
 */
export class OutputControl {
  pending: number | null = null
  private timer: ReturnType<typeof setTimeout> | undefined

  constructor(
    private readonly send: (relayIndex: number, action: RtuRelayAction) => void,
    private readonly pendingMs = OUTPUT_PENDING_MS,
  ) {}

  isPending(slot: number): boolean {
    return this.pending === slot
  }

  /** Sends the action unless the output is pending or already in the asked state. */
  choose(slot: number, action: RtuRelayAction, on: boolean | undefined): OutputChoice | 'pending' {
    if (this.isPending(slot)) return 'pending'
    const choice = outputChoice(action, on)
    if (choice !== 'send') return choice
    this.pending = slot
    this.send(slot, action)
    clearTimeout(this.timer)
    this.timer = setTimeout(() => {
      if (this.pending === slot) this.pending = null
    }, this.pendingMs)
    return choice
  }

  dispose(): void {
    clearTimeout(this.timer)
  }
}
