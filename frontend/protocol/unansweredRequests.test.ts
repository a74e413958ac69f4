// A device that leaves requests unanswered: a read its firmware lacks, one kind of request it no
// longer hears, or every request while it goes on sending frames of its own. The tries of a
// request back off so that a device that has just turned slow is still heard; a device that does
// not answer must pay that wait once, not at every request, and then be told failed in the times
// its requests' own limits give.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { ensureRtuEventConfig } from '../params/rtuEventConfig'
import { Command } from './commands'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import type { ProtocolManager } from './protocolManager'
import { ConfigDevice } from './testing/configDevice'
import { deviceTree } from './testing/deviceTree'
import { baudSave, FRAMES_OF_ITS_OWN } from './testing/dtuFixtures'
import { engineOver, engineOverStateDevice, readEntry, readInstruction, settle, timed } from './testing/engineFixture'
import { deviceFrame } from './testing/scriptedDevice'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

const carries = (request: number[], instruction: number) =>
  request[2] === instruction || (request[2] === Command.Batch && request.slice(4, -3).includes(instruction))

const SLOTS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]

/** Ten script slots of a DTU, 30 bytes each, saved in two frames; `round` makes each save's bytes new. */
function scriptSave(engine: ProtocolManager, round: number): Promise<boolean> {
  const edited = deviceTree(DeviceType.Dtu)
  for (const slot of SLOTS) {
    const bytes = Array.from({ length: 30 }, (_, n) => 0x20 + ((slot * 16 + n + round) & 0x3f))
    edited.script[slot] = { ...edited.script[slot], hex: bytes.map((byte) => byte.toString(16)).join('') } as never
  }
  return engine.save_data(SLOTS.map((slot) => ({ instr: Command.ItermScript, index: slot })), edited)
}

describe('a read the run may leave unanswered', () => {
  it('keeps its own limits on a DTU whose firmware lacks the activation back-off record, at every Configure', async () => {
    const { engine, device } = engineOverStateDevice(DeviceType.Dtu, { hears: (request) => readInstruction(request) !== Command.TimeoutOrder })
    const configures = []
    for (let round = 0; round < 3; round += 1) {
      const asked = device.sent.length
      const { value, ms } = await timed(engine.read_data())
      engine.stop_heartbeat()
      const recordAsked = device.sent.slice(asked).filter((request) => readInstruction(request) === Command.TimeoutOrder).length
      configures.push({ read: value, inTime: ms <= 2900, recordAsked })
      await vi.advanceTimersByTimeAsync(3000)
    }
    expect(configures).toEqual(configures.map(() => ({ read: true, inTime: true, recordAsked: 6 })))
  })
})

describe('a kind of request the device does not answer while it answers the rest', () => {
  it('costs its back-off once, and backs off again once the device answers that kind', async () => {
    let answersScripts = false
    let lateMs = 5
    const { engine } = engineOverStateDevice(DeviceType.Dtu, {
      hears: (request) => answersScripts || !carries(request, Command.ItermScript),
      answerDelayMs: () => lateMs,
    })
    expect(await settle(baudSave(engine, 7))).toBe(true)
    const first = await timed(scriptSave(engine, 1))
    const second = await timed(scriptSave(engine, 2))
    expect({ first: first.value, second: second.value }).toEqual({ first: false, second: false })
    expect({ first: first.ms < 14500, second: second.ms < 5900 }).toEqual({ first: true, second: true })

    answersScripts = true
    expect(await settle(scriptSave(engine, 3))).toBe(true)
    // Its script sets turned slow: the back-off waits for them again.
    lateMs = 3000
    expect(await settle(scriptSave(engine, 4))).toBe(true)
  })
})

describe('a device that stops hearing but goes on sending frames of its own', () => {
  const ownFrames = [...FRAMES_OF_ITS_OWN, deviceFrame(Command.DataPush, [3, DeviceType.RtuKm42, 0, 1])]
  const requests: { request: string; type: DeviceType; run: (engine: ProtocolManager, round: number) => Promise<boolean> }[] = [
    { request: 'a one-frame save', type: DeviceType.Dtu, run: (engine, round) => baudSave(engine, 3 + round) },
    { request: 'a save of two frames', type: DeviceType.Dtu, run: scriptSave },
    {
      request: 'a save of three RTU records',
      type: DeviceType.RtuKm42,
      run: (engine) => {
        const edited = ensureRtuEventConfig(deviceTree(DeviceType.RtuKm42))
        edited.analogs[0]!.upper_limit = 18000
        edited.analogs[1]!.upper_limit = 19000
        edited.inputs[0]!.monitor_mode = 1
        const changes = [{ instr: Command.RtuAnalog, index: 0 }, { instr: Command.RtuAnalog, index: 1 }, { instr: Command.RtuInput, index: 0 }]
        return engine.save_data(changes, edited)
      },
    },
    { request: 'a configuration read', type: DeviceType.Dtu, run: (engine) => engine.read_data() },
  ]

  /** How long the request takes, twice, once the device that answered a read has stopped hearing; `everyMs` how often it then sends a frame of its own. */
  async function twiceAfterItStopsHearing(type: DeviceType, run: (engine: ProtocolManager, round: number) => Promise<boolean>, everyMs?: number) {
    let hears = true
    const config = new ConfigDevice().value(Command.DevType, [type])
    const { engine, device } = engineOver((request) => (hears ? config.script(request) : undefined))
    engine.protocol_param = ensureRtuEventConfig(deviceTree(type))
    engine.push_command(readEntry(Command.DevType, '设备类型'))
    expect(await settle(engine.process_queue())).toBe(true)
    hears = false
    let sent = 0
    const own = everyMs === undefined ? undefined : setInterval(() => device.emitRx(ownFrames[sent++ % ownFrames.length]!), everyMs)
    const times: number[] = []
    for (let round = 0; round < 2; round += 1) {
      const { value, ms } = await timed(run(engine, round))
      engine.stop_heartbeat()
      expect(value).toBe(false)
      times.push(ms)
    }
    clearInterval(own)
    return times
  }

  it.each(requests)('is told $request failed as fast as a silent device is, the first time and the next', async ({ type, run }) => {
    const silent = await twiceAfterItStopsHearing(type, run)
    expect(await twiceAfterItStopsHearing(type, run, 2000)).toEqual(silent)
    // The first pays the back-off; the next keeps the request's own limits.
    expect(silent[1]).toBeLessThan(silent[0]!)
  })
})
