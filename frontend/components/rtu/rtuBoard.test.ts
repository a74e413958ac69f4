import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../../params/deviceTypes'
import { getRtuCapabilities } from '../../params/rtuCapabilities'
import { parseRtuPacket } from '../../params/rtuPacket'
import { clickTargets, placePins, terminalPins, titleGroups } from './rtuBoardLayout'
import { OutputControl, outputActionDisabled, pinState, type BoardInputs } from './rtuBoardState'
import { RtuRelayAction } from './rtuEnums'
import { importRtuRuleModel } from './rtuRuleModel'
import { decodeRtuLivePacket } from './rtuPacketView'

const KM41 = getRtuCapabilities(DeviceType.RtuKm41)
const KM44 = getRtuCapabilities(DeviceType.RtuKm44)

function km44Packet(change: (bytes: number[]) => void = () => {}) {
  const bytes = [22, 0, 0, 0x2e, 0xe0, 0, 0x2e, 0xe0, 0, 0x13, 0x88, 0, 0x13, 0x88, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0c, 0xe4]
  change(bytes)
  return bytes
}

describe('terminal layout', () => {
  it('draws KM41 as one row of 14 pins with DO2 left of DO1, and no target for GND, COM or power', () => {
    const pins = placePins(terminalPins(KM41))
    expect(pins.map((p) => p.label)).toEqual(['AV1', 'GND', 'AI1', 'GND', 'DO2', 'DO1', 'GND', 'DI2', 'DI1', 'COM', 'A', 'B', '-', '+'])
    expect(pins.every((p) => p.row === 'top')).toBe(true)
    const groups = clickTargets(pins).map((target) => target.group)
    expect(groups).toEqual(['av1', 'ai1', 'rt_2', 'rt_1', 'd2', 'd1', 'serial'])
  })

  it('places COM1 and COM2 between inputs 2 and 3 on a four-input relay board, and three pins per relay below', () => {
    const pins = placePins(terminalPins(KM44))
    const top = pins.filter((p) => p.row === 'top').map((p) => p.label)
    expect(top.slice(-6)).toEqual(['D1', 'D2', 'COM1', 'COM2', 'D3', 'D4'])
    expect(pins.filter((p) => p.row === 'bottom').map((p) => p.label)).toEqual(['NC', 'COM', 'NO', 'NC', 'COM', 'NO', 'NC', 'COM', 'NO', 'NC', 'COM', 'NO'])
  })

  it('spaces pins 52 apart and 16 more where the group changes; targets and titles span their pins', () => {
    const pins = placePins(terminalPins(KM44))
    expect(pins.slice(0, 4).map((p) => p.x)).toEqual([64, 116, 184, 252])
    const serial = clickTargets(pins).find((t) => t.group === 'serial')!
    expect(serial).toMatchObject({ x: 252 - 26, y: 266, height: 90 })
    const relay1 = titleGroups(pins).find((g) => g.group === 'rt_1')!
    expect(relay1).toMatchObject({ titleY: 28 + 106, braceY: 28 + 82, braceWidth: 104 + 52 })
  })
})

describe('pin states', () => {
  const inputs = (packet: number[] | undefined, change: (model: ReturnType<typeof importRtuRuleModel>) => void = () => {}): BoardInputs => {
    const model = importRtuRuleModel({})
    change(model)
    return { capabilities: KM44, model, snapshot: importRtuRuleModel({}), packet: packet && decodeRtuLivePacket(packet), connected: true, inputHighText: '高', inputLowText: '低' }
  }
  const pins = placePins(terminalPins(KM44))
  const find = (label: string, group?: string) => pins.find((p) => p.label === label && (group === undefined || p.hover === group))!

  it('with relay 2 on: NO red, NC grey, On greyed, Toggle still available', () => {
    const board = inputs(km44Packet((b) => (b[25] = 1)))
    expect(pinState(find('NO', 'rt_2'), board)).toMatchObject({ active: true, dotTone: 'red' })
    expect(pinState(find('NC', 'rt_2'), board)).toMatchObject({ active: false, dotTone: 'grey' })
    expect(pinState(find('NC', 'rt_1'), board)).toMatchObject({ active: true, dotTone: 'green' })
    expect(outputActionDisabled(RtuRelayAction.On, true)).toBe(true)
    expect(outputActionDisabled(RtuRelayAction.Toggle, true)).toBe(false)
  })

  it.each([
    { name: 'AI1 at 21 mA above its limits', enabled: true, tone: 'warn', disabled: false },
    { name: 'AI1 at 21 mA, channel disabled', enabled: false, tone: 'neutral', disabled: true },
  ])('$name', ({ enabled, tone, disabled }) => {
    const board = inputs(km44Packet((b) => ((b[3] = 0x52), (b[4] = 0x08))), (model) => (model.analogs[0]!.enabled = enabled))
    expect(pinState(find('AI1'), board)).toMatchObject({ liveText: '21.000', liveUnit: 'mA', liveTone: tone, disabled })
  })

  it('shows nothing live for a packet of a device that is no RTU', () => {
    const board = inputs(km44Packet((b) => (b[0] = 5)))
    expect(pinState(find('AI1'), board).liveText).toBe('')
    expect(pinState(find('D1'), board).liveText).toBe('')
  })

  it('shows an input high, and marks a channel changed against the snapshot', () => {
    const board = inputs(km44Packet(), (model) => (model.inputs[0]!.monitor_mode = 1))
    expect(pinState(find('D1'), board)).toMatchObject({ active: true, liveText: '高', liveTone: 'ok', changed: true })
    expect(pinState(find('D2'), board)).toMatchObject({ active: false, liveText: '低', changed: false })
  })
})

describe('output control', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('sends once per output until the pending mark clears, and never asks for the state already reported', () => {
    const send = vi.fn()
    const control = new OutputControl(send)
    const packet = parseRtuPacket(km44Packet((b) => (b[25] = 1)))
    expect(control.choose(1, RtuRelayAction.On, true)).toBe('already_on')
    expect(control.choose(0, RtuRelayAction.Off, false)).toBe('already_off')
    expect(send).not.toHaveBeenCalled()
    expect(control.choose(1, RtuRelayAction.Toggle, packet!.relay2 !== 0)).toBe('send')
    expect(control.choose(1, RtuRelayAction.Toggle, true)).toBe('pending')
    expect(send).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(400)
    expect(control.isPending(1)).toBe(false)
    expect(control.choose(1, RtuRelayAction.Toggle, true)).toBe('send')
    expect(send).toHaveBeenCalledTimes(2)
  })
})
