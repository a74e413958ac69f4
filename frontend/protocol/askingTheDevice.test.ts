// Where an answer the device may still owe could be taken for the answer of the frame about to go
// out, the engine asks the device first instead of waiting: once the device has answered a
// request sent after everything else, nothing earlier can still arrive. A clean run never asks.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { CHANNEL_SCAN_COMMAND, Command } from './commands'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import { ConfigDevice } from './testing/configDevice'
import { deviceTree } from './testing/deviceTree'
import { baudSave } from './testing/dtuFixtures'
import { translateEnglish } from './testing/englishCatalog'
import { engineOver, settle, timed } from './testing/engineFixture'
import { answeringWake, deviceFrame, isWakeRequest, WAKE_REQUEST } from './testing/scriptedDevice'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

describe('a scan start after a request the device never heard', () => {
  it('is retried on its busy answer, which the unanswered lifecycle read does not take', async () => {
    let starts = 0
    const { engine, device } = engineOver(
      answeringWake((request) => {
        if (request[2] !== CHANNEL_SCAN_COMMAND) return undefined
        starts += 1
        return [starts === 1 ? deviceFrame(Command.Reply, [CHANNEL_SCAN_COMMAND, 20]) : deviceFrame(CHANNEL_SCAN_COMMAND, [0, 1, 0, 7, 1, 0])]
      }),
    )
    expect(await settle(engine.lifecycle_statistics(false))).toBeNull()
    expect(await settle(engine.channel_scan_start())).toBe(true)
    expect(starts).toBe(2)
    // The device was asked once, before the first start.
    expect(device.sent.filter((request) => isWakeRequest(request))).toHaveLength(1)
    await settle(engine.channel_scan_stop())
  })
})

describe('a save after a save the device never answered', () => {
  /** A DTU that takes every set but answers no baud rate set until `answering`. */
  function dtu() {
    const config = new ConfigDevice()
    let answering = false
    const fixture = engineOver(answeringWake((request) => (!answering && request[2] === Command.Baud ? undefined : config.script(request))))
    fixture.engine.protocol_param = deviceTree(DeviceType.Dtu)
    return { ...fixture, config, answerAgain: () => (answering = true) }
  }

  it('sends its first frame within a second of the press once the device answers again, and is saved', async () => {
    const { engine, device, config, answerAgain } = dtu()
    expect(await settle(baudSave(engine, 7))).toBe(false)
    answerAgain()
    const sentBefore = device.sent.length
    const pressed = Date.now()
    const save = baudSave(engine, 5)
    let firstFrameAt: number | undefined
    for (let spent = 0; spent < 5000 && firstFrameAt === undefined; spent += 10) {
      await vi.advanceTimersByTimeAsync(10)
      if (device.sent.slice(sentBefore).some((request) => !isWakeRequest(request))) firstFrameAt = Date.now()
    }
    expect(firstFrameAt! - pressed).toBeLessThan(1000)
    expect(device.sent.slice(sentBefore, -1)).toEqual([WAKE_REQUEST])
    expect(await settle(save)).toBe(true)
    expect(config.sets.at(-1)).toEqual({ instr: Command.Baud, data: [0, 5] })
  })

  it('fails against a silent device as fast as six tries of each frame allow', async () => {
    const { engine } = engineOver()
    engine.protocol_param = deviceTree(DeviceType.Dtu)
    const edited = deviceTree(DeviceType.Dtu)
    for (let slot = 1; slot <= 10; slot += 1) edited.script[slot] = { ...edited.script[slot], hex: 'AB'.repeat(30) } as never
    const changes = Array.from({ length: 10 }, (_, n) => ({ instr: Command.ItermScript, index: n + 1, labels: ['fields.script.script'] }))
    const frames = engine.build_save_data_commands(changes, edited)
    expect(frames).toHaveLength(2)
    const { value, ms } = await timed(engine.save_data(changes, edited))
    expect(value).toBe(false)
    // Six tries of each frame at its limit, the pauses of the run, and the foreground preparation before it.
    expect(ms).toBeLessThan(5290 * 1.1)
  })
})

describe('a clean save', () => {
  it('never asks the device and sends nothing but its own frames', async () => {
    const config = new ConfigDevice()
    const { engine, device } = engineOver(config.script, { translate: translateEnglish })
    engine.protocol_param = deviceTree(DeviceType.Dtu)
    const edited = deviceTree(DeviceType.Dtu)
    edited.lorawan.adr = false
    edited.uart.cfg[0]!.baud = 7
    edited.uart.cfg[1]!.baud = 7
    const changes = [{ instr: Command.Adr, index: 0 }, ...[0, 1].map((port) => ({ instr: Command.Baud, index: port }))]
    expect(await settle(engine.save_data(changes, edited))).toBe(true)
    expect(await settle(engine.save_data(changes, edited))).toBe(true)
    expect(device.sent.filter(isWakeRequest)).toEqual([])
  })
})
