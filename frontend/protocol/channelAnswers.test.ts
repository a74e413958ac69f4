// The per-channel answers of a multi-channel sensor on fake timers: one frame per channel, none of
// them naming its channel. A lost, damaged, cut or extra frame may cost the answer it belongs to;
// no value ever lands on another channel's place, and the next whole answer is shown right.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { readSensorChannel } from '../params/sensorChannels'
import { Command } from './commands'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import { calibratedSensor, CALIBRATED_CHANNELS } from './testing/calibratedSensor'
import { deviceTree } from './testing/deviceTree'
import { engineOver, readInstruction, settle } from './testing/engineFixture'
import { f32 } from './testing/handlerHarness'
import { answeringWake, deviceFrame, isWakeRequest } from './testing/scriptedDevice'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

const damaged = (frame: number[]) => frame.map((byte, n) => (n === frame.length - 3 ? byte ^ 0x5a : byte))
const reading = (type: DeviceType, value: number) => deviceFrame(Command.SensorData, [type, ...f32(value)])
const valuesOf = (engine: ReturnType<typeof engineOver>['engine'], type: DeviceType, channels: number) =>
  Array.from({ length: channels }, (_, channel) => readSensorChannel(engine.protocol_param.sensor, type, channel).value)

/** What the device does to the frames of one live answer: the whole answer in order, with the faults of the row. */
type Mangle = (answer: number[][], type: DeviceType) => number[][]

describe('live values of a multi-channel sensor', () => {
  const rows: { fault: string; type: DeviceType; at: (beat: number) => boolean; mangle: Mangle }[] = [
    { fault: 'the second frame of one answer fails its check', type: DeviceType.Sht3x, at: (beat) => beat === 2, mangle: ([a, b]) => [a!, damaged(b!)] },
    { fault: 'the first frame of one answer fails its check', type: DeviceType.Sht3x, at: (beat) => beat === 2, mangle: ([a, b]) => [damaged(a!), b!] },
    { fault: 'the second frame of one answer is lost', type: DeviceType.Sht3x, at: (beat) => beat === 2, mangle: ([a]) => [a!] },
    { fault: 'the first frame of one answer is lost', type: DeviceType.Sht3x, at: (beat) => beat === 2, mangle: ([, b]) => [b!] },
    { fault: 'a cut-off frame start comes before one answer', type: DeviceType.Sht3x, at: (beat) => beat === 2, mangle: (answer) => [[0xce, 0xde, 0x01, 0x1b], ...answer] },
    { fault: 'a frame of its own comes just before one answer', type: DeviceType.Sht3x, at: (beat) => beat === 2, mangle: (answer, type) => [reading(type, 88), ...answer] },
    { fault: 'a frame of its own comes just before every answer', type: DeviceType.Sht3x, at: () => true, mangle: (answer, type) => [reading(type, 88), ...answer] },
    { fault: 'a frame of its own comes right after one answer', type: DeviceType.Sht3x, at: (beat) => beat === 2, mangle: (answer, type) => [...answer, reading(type, 88)] },
    { fault: 'a report of its own and one more frame come right after one answer', type: DeviceType.Sht3x, at: (beat) => beat === 2, mangle: (answer, type) => [...answer, reading(type, 88), reading(type, 88), reading(type, 88)] },
    { fault: 'the third of four frames of one answer fails its check', type: DeviceType.Pm2510, at: (beat) => beat === 3, mangle: ([a, b, c, d]) => [a!, b!, damaged(c!), d!] },
    { fault: 'the last of four frames of one answer is lost', type: DeviceType.Pm2510, at: (beat) => beat === 3, mangle: (answer) => answer.slice(0, 3) },
  ]

  it.each(rows)('keeps every channel on its own place when $fault', async ({ type, at, mangle }) => {
    const channels = type === DeviceType.Pm2510 ? 4 : 2
    let values = Array.from({ length: channels }, (_, channel) => 20 + 5 * channel)
    /** Every value each channel has held on the device. */
    const held = values.map((value) => new Set([0, value]))
    let beat = 0
    const { engine } = engineOver(
      answeringWake((request) => {
        if (readInstruction(request) !== Command.SensorData) return undefined
        beat += 1
        const answer = values.map((value) => reading(type, value))
        return at(beat) ? mangle(answer, type) : answer
      }),
    )
    engine.protocol_param = deviceTree(type)
    engine.set_heartbeat_interval(1000)
    engine.start_heartbeat()
    for (let second = 0; second < 60; second += 1) {
      if (second === 30) {
        values = values.map((value) => value + 100)
        values.forEach((value, channel) => held[channel]!.add(value))
      }
      for (let step = 0; step < 4; step += 1) {
        await vi.advanceTimersByTimeAsync(250)
        valuesOf(engine, type, channels).forEach((shown, channel) => expect(held[channel]!.has(shown), `channel ${channel} shows ${shown}`).toBe(true))
      }
    }
    engine.stop_heartbeat()
    // Unless every answer is spoiled, the device's values are shown again.
    if (!at(1000)) expect(valuesOf(engine, type, channels)).toEqual(values)
  })

  it('loses no answer to a cut-off frame start before every answer', async () => {
    let values = [23.5, 45.5]
    const { engine } = engineOver((request) =>
      readInstruction(request) === Command.SensorData ? [[0xce, 0xde, 0x01, 0x1b], ...values.map((value) => reading(DeviceType.Sht3x, value))] : undefined,
    )
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    engine.set_heartbeat_interval(1000)
    engine.start_heartbeat()
    await vi.advanceTimersByTimeAsync(2500)
    expect(valuesOf(engine, DeviceType.Sht3x, 2)).toEqual([23.5, 45.5])
    values = [19, 71]
    await vi.advanceTimersByTimeAsync(1000)
    expect(valuesOf(engine, DeviceType.Sht3x, 2)).toEqual([19, 71])
    expect(engine.heartbeat_miss_count).toBe(0)
    engine.stop_heartbeat()
  })

  it('keeps the last value of a channel the device never answers, and puts no other value there', async () => {
    const { engine } = engineOver((request) => (readInstruction(request) === Command.SensorData ? [reading(DeviceType.Sht3x, 23.5)] : undefined))
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    engine.set_heartbeat_interval(1000)
    engine.start_heartbeat()
    await vi.advanceTimersByTimeAsync(30000)
    engine.stop_heartbeat()
    expect(valuesOf(engine, DeviceType.Sht3x, 2)).toEqual([0, 0])
  })
})

describe('live values of a sensor that pauses between its channel frames', () => {
  const rows: { pause: string; link: 'serial' | 'bluetooth'; framePauseMs?: number; pieceGapMs?: number }[] = [
    { pause: '30 ms', link: 'serial', framePauseMs: 30 },
    ...[100, 150, 300, 500, 1000].map((framePauseMs) => ({ pause: `${framePauseMs} ms`, link: 'serial' as const, framePauseMs })),
    ...[200, 1000].map((framePauseMs) => ({ pause: `${framePauseMs} ms`, link: 'bluetooth' as const, framePauseMs })),
    { pause: '500 ms between 4-byte pieces', link: 'serial', pieceGapMs: 500 },
  ]

  it.each(rows)('shows every heartbeat on its own tiles, asking nothing first: $pause, $link', async ({ link, framePauseMs = 0, pieceGapMs = 0 }) => {
    let values = [20, 60]
    const { engine, device } = engineOver(
      answeringWake((request) => (readInstruction(request) === Command.SensorData ? values.map((value) => reading(DeviceType.Sht3x, value)) : undefined)),
    )
    device.transportKind = link
    device.framePauseMs = framePauseMs
    device.pieceGapMs = pieceGapMs
    // Both frames of an answer are 12 bytes.
    if (pieceGapMs > 0) device.replyPieces = 6
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    const shown: number[][] = []
    for (let beat = 0; beat < 8; beat += 1) {
      values = [20 + beat, 60 - beat]
      expect(await settle(engine.send_heartbeat())).toBe(true)
      shown.push(valuesOf(engine, DeviceType.Sht3x, 2) as number[])
    }
    expect(shown).toEqual(Array.from({ length: 8 }, (_, beat) => [20 + beat, 60 - beat]))
    expect({ misses: engine.heartbeat_miss_count, wakes: device.sent.filter(isWakeRequest).length }).toEqual({ misses: 0, wakes: 0 })
  })

  it('applies a whole answer as soon as the link allows, as one that does not pause', async () => {
    const { engine } = engineOver((request) => (readInstruction(request) === Command.SensorData ? [reading(DeviceType.Sht3x, 21), reading(DeviceType.Sht3x, 55)] : undefined))
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    const start = Date.now()
    let ended: number | undefined
    void engine.send_heartbeat().then(() => (ended = Date.now()))
    while (ended === undefined) await vi.advanceTimersByTimeAsync(1)
    expect(ended - start).toBe(151)
  })
})

describe("a report of the device's own", () => {
  it.each([
    { report: 'every channel, in order', frames: [-4.25, 63.5], shown: [-4.25, 63.5] },
    { report: 'one channel only', frames: [-4.25], shown: [0, 0] },
    { report: 'one frame more than it has channels', frames: [1, -4.25, 63.5], shown: [0, 0] },
  ])('of $report is shown on its channels only when whole', async ({ frames, shown }) => {
    const { engine, device } = engineOver()
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    device.emitRx(frames.flatMap((value) => reading(DeviceType.Sht3x, value)))
    await vi.advanceTimersByTimeAsync(500)
    expect(valuesOf(engine, DeviceType.Sht3x, 2)).toEqual(shown)
  })

  it('is shown while a save is in flight', async () => {
    const { engine, device } = engineOver((request) => (request[2] === Command.Batch || request[2] === Command.Adr ? [deviceFrame(Command.Reply, [Command.Adr, 0])] : undefined))
    device.replyDelayMs = 400
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    const edited = deviceTree(DeviceType.Sht3x)
    edited.lorawan.adr = false
    const saved = engine.save_data([{ instr: Command.Adr, index: 0 }], edited)
    await vi.advanceTimersByTimeAsync(300)
    device.emitRx([...reading(DeviceType.Sht3x, -4.25), ...reading(DeviceType.Sht3x, 63.5)])
    expect(await settle(saved)).toBe(true)
    expect(valuesOf(engine, DeviceType.Sht3x, 2)).toEqual([-4.25, 63.5])
  })
})

describe('a whole read of a two-channel sensor', () => {
  it('puts every limit on its own channel when a frame of the calibration answer fails its check at the first try', async () => {
    const device = calibratedSensor()
    let calibrationTries = 0
    const { engine } = engineOver((request) => {
      const payload = request.slice(4, -3)
      const reads = request[2] === Command.Batch ? payload.filter((_, n) => n % 3 === 1) : []
      if (!reads.includes(Command.UpDown)) return device.script(request)
      calibrationTries += 1
      // One plain frame per record, the second channel's limits damaged at the first try.
      const frames = reads.flatMap((read) => [0, 1].flatMap((channel) => (device.values.has(`${read}:${channel}`) ? [deviceFrame(read, device.values.get(`${read}:${channel}`)!)] : [])))
      return calibrationTries === 1 ? frames.map((frame, n) => (n === 1 ? damaged(frame) : frame)) : frames
    })
    // The device holds only the records this test reads back; the others go unanswered.
    await settle(engine.read_data(), 120000)
    expect(calibrationTries).toBe(2)
    expect(engine.protocol_param.sensor).toMatchObject(CALIBRATED_CHANNELS)
  })
})
