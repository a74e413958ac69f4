// Per-channel frames that cannot be placed: lone report frames seconds apart, a live answer that
// lost a frame and came late, reports sent beside every live answer, a damaged frame. A frame's
// channel is only its place in the burst of one answer, so frames of different answers are never
// joined into one; what cannot be placed is dropped, no value ever lands on another channel, and
// a heartbeat answer heard but not placed is no sign of a silent device.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { readSensorChannel } from '../params/sensorChannels'
import { Command } from './commands'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import type { ProtocolManager } from './protocolManager'
import { calibratedSensor, CALIBRATED_CHANNELS } from './testing/calibratedSensor'
import { deviceTree } from './testing/deviceTree'
import { engineOver, readInstruction, settle } from './testing/engineFixture'
import { f32 } from './testing/handlerHarness'
import { answeringWake, deviceFrame } from './testing/scriptedDevice'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

const damaged = (frame: number[]) => frame.map((byte, n) => (n === frame.length - 3 ? byte ^ 0x5a : byte))
const reading = (value: number) => deviceFrame(Command.SensorData, [DeviceType.Sht3x, ...f32(value)])
const valuesOf = (engine: ProtocolManager) => [0, 1].map((channel) => readSensorChannel(engine.protocol_param.sensor, DeviceType.Sht3x, channel).value)

/** What a live read answers: temperature, then humidity. */
const ANSWER = [23.5, 45.5]
/** What the device reports of its own, as other values of the same channels. */
const REPORT = [21, 61]
/** The values each channel may show: its own, or 0 before any is placed. */
const HELD = [[0, ANSWER[0], REPORT[0]], [0, ANSWER[1], REPORT[1]]]

/** Moves the clock on in steps, checking at each that every channel shows only its own values. */
async function watchChannels(engine: ProtocolManager, ms: number, alsoAtEachStep: () => void = () => {}): Promise<void> {
  for (let spent = 250; spent <= ms; spent += 250) {
    await vi.advanceTimersByTimeAsync(250)
    valuesOf(engine).forEach((shown, channel) => expect(HELD[channel], `channel ${channel} shows ${shown} after ${spent} ms`).toContain(shown))
    alsoAtEachStep()
  }
}

describe('report frames of a two-channel sensor that come alone', () => {
  it.each([
    { frames: 'a humidity frame, then a temperature frame', first: reading(REPORT[1]!), second: reading(REPORT[0]!) },
    { frames: 'two temperature frames', first: reading(REPORT[0]!), second: reading(ANSWER[0]!) },
  ])('are never joined into one report when 3 s apart: $frames', async ({ first, second }) => {
    const { engine, device } = engineOver()
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    device.emitRx(first)
    await watchChannels(engine, 3000)
    device.emitRx(second)
    await watchChannels(engine, 3000)
  })
})

describe('a live answer that lost its temperature frame and came after its limit', () => {
  it('is not joined with a report frame that follows it 1.5 s later', async () => {
    /** Half a second past the live read's 4 s limit. */
    const lateMs = 4500
    const { engine, device } = engineOver(
      answeringWake((request) => {
        if (readInstruction(request) !== Command.SensorData) return undefined
        setTimeout(() => device.emitRx(reading(REPORT[0]!)), lateMs + 1500)
        return [reading(ANSWER[1]!)]
      }),
    )
    device.replyDelayMs = lateMs
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    const refreshed = engine.refresh_realtime_data_once()
    await watchChannels(engine, 10000)
    await settle(refreshed)
  })
})

describe('a calibration read whose batch reply lists its records channel by channel', () => {
  it('is read at the first try, each record on its own channel', async () => {
    const device = calibratedSensor()
    device.perChannelRecords = 'byChannel'
    let calibrationTries = 0
    const { engine } = engineOver((request) => {
      const reads = request[2] === Command.Batch ? request.slice(4, -3).filter((_, n) => n % 3 === 1) : []
      if (reads.includes(Command.UpDown)) calibrationTries += 1
      return device.script(request)
    })
    // The device holds only the records this test reads back; the others go unanswered.
    await settle(engine.read_data(), 120000)
    expect({ calibrationTries, sensor: engine.protocol_param.sensor }).toMatchObject({ calibrationTries: 1, sensor: CALIBRATED_CHANNELS })
  })
})

describe('the heartbeat of a two-channel sensor that sends frames of its own beside every answer', () => {
  const answer = () => ANSWER.map(reading)
  const report = () => REPORT.map(reading)

  it.each([
    { beside: 'its report of both channels just before each answer', frames: () => [...report(), ...answer()] },
    { beside: 'one report frame just after each answer', frames: () => [...answer(), reading(REPORT[0]!)] },
    { beside: 'nothing, but the humidity frame of each answer fails its check', frames: () => [answer()[0]!, damaged(answer()[1]!)] },
  ])('keeps the session and every channel on its own place: $beside', async ({ frames }) => {
    let beats = 0
    const { engine, notices } = engineOver(
      answeringWake((request) => {
        if (readInstruction(request) !== Command.SensorData) return undefined
        beats += 1
        return frames()
      }),
    )
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    engine.set_heartbeat_interval(1000)
    engine.start_heartbeat()
    await watchChannels(engine, 60000, () => expect({ misses: engine.heartbeat_miss_count, notices }).toEqual({ misses: 0, notices: [] }))
    expect(beats).toBeGreaterThanOrEqual(12)
    expect(engine.heartbeat.running).toBe(true)
    engine.stop_heartbeat()
  })

  it('ends a beat whose answer has a damaged frame well before its 4 s limit, and counts no miss', async () => {
    const { engine } = engineOver(
      answeringWake((request) => (readInstruction(request) === Command.SensorData ? [reading(ANSWER[0]!), damaged(reading(ANSWER[1]!))] : undefined)),
    )
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    const start = Date.now()
    await settle(engine.send_heartbeat())
    expect(Date.now() - start).toBeLessThan(1000)
    expect({ misses: engine.heartbeat_miss_count, shown: valuesOf(engine) }).toEqual({ misses: 0, shown: [0, 0] })
  })
})
