// A slow device on fake timers: replies that come after their time limit, replies that come one
// by one, lost requests and busy answers. A reply carries no sequence number; whatever the
// device does, a late reply answers only its own request and never makes a false result.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { readSensorChannel } from '../params/sensorChannels'
import { LorawanRegion } from '../params/regions'
import { CHANNEL_SCAN_COMMAND, Command } from './commands'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import { calibratedSensor, CALIBRATED_CHANNELS } from './testing/calibratedSensor'
import { ConfigDevice } from './testing/configDevice'
import { deviceTree } from './testing/deviceTree'
import { HEART_REPORT } from './testing/dtuFixtures'
import { translateEnglish } from './testing/englishCatalog'
import { engineOver, readInstruction, settle } from './testing/engineFixture'
import { f32 } from './testing/handlerHarness'
import { answeringWake, deviceFrame, type DeviceScript } from './testing/scriptedDevice'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

const isBatch = (request: number[]) => request[2] === Command.Batch
const carries = (request: number[], instruction: number) => request.slice(3, -3).includes(instruction)

describe('a save to a slow device', () => {
  /** 30 bytes, so that five payloads fill a frame. */
  const payload = (slot: number) => Array.from({ length: 30 }, (_, n) => (slot * 16 + n) & 0xff)
  const hex = (bytes: number[]) => bytes.map((byte) => byte.toString(16).padStart(2, '0').toUpperCase()).join('')

  it('calls nothing saved that a late reply to the re-sent first frame seemed to acknowledge', async () => {
    const device = new ConfigDevice()
    for (let slot = 1; slot <= 10; slot += 1) device.value(Command.ItermScript, [3, slot, 0xaa, 0xbb], slot)
    let requests = 0
    // The first frame is taken but answered after its limit, twice; the second is never heard.
    const { engine, device: link } = engineOver((request) => (requests++ < 2 ? device.script(request) : undefined), { translate: translateEnglish })
    link.replyDelayOf = (sendCount) => [600, 720][sendCount - 1] ?? 5
    engine.protocol_param = deviceTree(DeviceType.Dtu)
    const edited = deviceTree(DeviceType.Dtu)
    for (let slot = 1; slot <= 10; slot += 1) edited.script[slot] = { ...edited.script[slot], hex: hex(payload(slot)) } as never
    const changes = Array.from({ length: 10 }, (_, n) => ({ instr: Command.ItermScript, index: n + 1, labels: ['fields.script.script'] }))
    expect(engine.build_save_data_commands(changes, edited)).toHaveLength(2)

    expect(await settle(engine.save_data(changes, edited))).toBe(false)
    const model = engine.protocol_param.script.slice(1, 11).map((slot) => slot?.hex ?? '')
    expect(model.slice(0, 5)).toEqual([1, 2, 3, 4, 5].map((slot) => hex(payload(slot)).toLowerCase()))
    expect(model.slice(5).every((text) => text === '')).toBe(true)
    expect([6, 7, 8, 9, 10].map((slot) => device.values.get(`${Command.ItermScript}:${slot}`))).toEqual(
      [6, 7, 8, 9, 10].map((slot) => [3, slot, 0xaa, 0xbb]),
    )
    expect(engine.get_last_save_error_message()).toBe(
      `These settings were not saved: ${[6, 7, 8, 9, 10].map((slot) => `Script ${slot}: Script`).join(', ')}`,
    )
  })

  /**
   * A DTU whose two ports' baud rates are saved in one frame. The device answers each set with a
   * `Reply` of its own, and `codeOf` says, per try and port, what it answers (0 takes the set).
   */
  function twoPortSave(codeOf: (attempt: number, port: number) => number) {
    const held = [4, 4]
    let attempt = 0
    const script: DeviceScript = (request) => {
      if (!isBatch(request) || !carries(request, Command.Baud)) return undefined
      attempt += 1
      return [0, 1].map((port) => {
        const code = codeOf(attempt, port)
        if (code === 0) held[port] = 7
        return deviceFrame(Command.Reply, [Command.Baud, code])
      })
    }
    const fixture = engineOver(script, { translate: translateEnglish })
    fixture.engine.protocol_param = deviceTree(DeviceType.Dtu)
    const edited = deviceTree(DeviceType.Dtu)
    edited.uart.cfg[0]!.baud = 7
    edited.uart.cfg[1]!.baud = 7
    const changes = [0, 1].map((port) => ({ instr: Command.Baud, index: port, labels: ['fields.uart.baud'] }))
    return { ...fixture, held, save: () => settle(fixture.engine.save_data(changes, edited)) }
  }

  it.each([
    {
      device: 'refuses port 0 and takes port 1, answering each set alone',
      codeOf: (_attempt: number, port: number) => (port === 0 ? 14 : 0),
      saved: false,
      model: [undefined, 7],
      message: 'RS485: Baud Rate (The parameter is invalid or cannot be changed now)',
    },
    {
      device: 'takes port 0 at the first try and port 1 at the second, busy for the other',
      codeOf: (attempt: number, port: number) => (attempt === 1 ? [0, 20][port]! : attempt === 2 ? [20, 0][port]! : 20),
      saved: true,
      model: [7, 7],
      message: undefined,
    },
    {
      device: 'takes port 0 at the second try and always refuses port 1',
      codeOf: (attempt: number, port: number) => (port === 1 ? 14 : attempt === 1 ? 20 : 0),
      saved: false,
      model: [7, undefined],
      message: 'RS232: Baud Rate (The parameter is invalid or cannot be changed now)',
    },
  ])('a device that $device', async ({ codeOf, saved, model, message }) => {
    const { engine, held, save } = twoPortSave(codeOf)
    const before = [engine.protocol_param.uart.cfg[0]?.baud, engine.protocol_param.uart.cfg[1]?.baud]
    expect(await save()).toBe(saved)
    // The model holds what the device holds: a port it never took keeps its old value.
    expect(held).toEqual(model.map((value, port) => value ?? 4 + 0 * port))
    expect([engine.protocol_param.uart.cfg[0]?.baud, engine.protocol_param.uart.cfg[1]?.baud]).toEqual(model.map((value, port) => value ?? before[port]))
    expect(engine.get_last_save_error_message()).toBe(message)
  })

  it('is not answered by a stray reply about the channel read that a region write carries', async () => {
    const { engine, device } = engineOver(
      (request) => (isBatch(request) && carries(request, Command.Region) ? [deviceFrame(Command.Reply, [Command.Channel, 0])] : undefined),
      { translate: translateEnglish },
    )
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    const edited = deviceTree(DeviceType.Sht3x)
    edited.info.region = LorawanRegion.Us915
    expect(await settle(engine.save_data([{ instr: Command.Region, index: 0, labels: ['fields.region'] }], edited))).toBe(false)
    expect(device.sent).toHaveLength(6)
    expect(engine.protocol_param.info.region).not.toBe(LorawanRegion.Us915)
  })
})

describe('a read of a slow device', () => {
  it('asks again for script slots whose frame was lost, although a late reply to the frame before arrived meanwhile', async () => {
    const device = new ConfigDevice()
    device.value(Command.DevType, [DeviceType.DtuXv8]).value(Command.BaseInfo, [DeviceType.DtuXv8, 5, 2, 1, LorawanRegion.Eu868, 4])
    for (let slot = 1; slot <= 8; slot += 1) device.value(Command.ItermScript, [3, slot, 0x10 + slot, 0x20 + slot], slot)
    const scriptReads = (request: number[]) => isBatch(request) && request[5] === Command.ItermScript
    let scriptFrames = 0
    let held: number[][] | undefined
    const { engine, device: link } = engineOver((request) => {
      if (!scriptReads(request)) return device.script(request)
      scriptFrames += 1
      // The first try of the first script frame is answered only when the next script frame
      // arrives, whose own first try the device then loses.
      if (scriptFrames === 1) {
        held = device.script(request)
        return undefined
      }
      if (held !== undefined && request[6] !== 1) {
        const late = held
        held = undefined
        return late
      }
      return device.script(request)
    })
    link.replyDelayMs = 5
    await settle(engine.read_data(), 120000)
    const scripts = engine.protocol_param.script.slice(1, 9).map((slot) => slot?.hex ?? '')
    expect(scripts).toEqual([1, 2, 3, 4, 5, 6, 7, 8].map((slot) => `${(0x10 + slot).toString(16)}${(0x20 + slot).toString(16)}`))
  })
})

describe('lifecycle counters of a slow device', () => {
  const before = [0, 0, 0, 9, ...Array(36).fill(0)]
  const after = [...Array(36).fill(0), 0, 1, 0, 0]

  /**
   * Answers reads and clears with the counters as they were, which a clear then resets, and a
   * wake at once; `delays` by the number of the frame sent, `lost` the n-th read or clear never heard.
   */
  function counterDevice(plan: { delays: Record<number, number>; lost?: number }) {
    let cleared = false
    let requests = 0
    const { engine, device } = engineOver(answeringWake((request) => {
      if (readInstruction(request) !== CHANNEL_SCAN_COMMAND) return undefined
      requests += 1
      if (requests === plan.lost) return undefined
      const answer = cleared ? after : before
      if (request[4] === 1) cleared = true
      return [deviceFrame(CHANNEL_SCAN_COMMAND, answer)]
    }))
    device.replyDelayOf = (sendCount) => plan.delays[sendCount] ?? 5
    return { engine, cleared: () => cleared }
  }

  it('does not call a clear done that the device never heard, when the read before it is answered late', async () => {
    // The read's limit is 2.5 s; its answer comes 4 s past it.
    const { engine, cleared } = counterDevice({ delays: { 1: 6500 }, lost: 2 })
    expect(await settle(engine.lifecycle_statistics(false))).toBeNull()
    // The technician presses Clear a moment later, while the read's answer is still on its way.
    await vi.advanceTimersByTimeAsync(2500)
    expect(await settle(engine.lifecycle_statistics(true))).toBeNull()
    expect(cleared()).toBe(false)
  })

  it('does not show a late answer to a clear as the counters of the read after it', async () => {
    // The clear is answered 1.5 s past its limit; the read goes out once the device has answered
    // a wake sent after the clear, and is answered 2 s later.
    const { engine, cleared } = counterDevice({ delays: { 1: 4000, 3: 2000 } })
    expect(await settle(engine.lifecycle_statistics(true))).toBeNull()
    expect(cleared()).toBe(true)
    expect(await settle(engine.lifecycle_statistics(false))).toMatchObject({ txCount: 0, clearCount: 1 })
  })
})

describe('sensor channels of a slow device', () => {
  const reading = (value: number) => deviceFrame(Command.SensorData, [DeviceType.Sht3x, ...f32(value)])

  it('keeps each live value on its channel when the device answers every live read after its limit', async () => {
    const { engine, device } = engineOver((request) => (readInstruction(request) === Command.SensorData ? [reading(23.5), reading(45.5)] : undefined))
    device.replyDelayMs = 4300
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    engine.set_heartbeat_interval(1000)
    engine.start_heartbeat()
    await vi.advanceTimersByTimeAsync(60000)
    expect([0, 1].map((channel) => readSensorChannel(engine.protocol_param.sensor, DeviceType.Sht3x, channel).value)).toEqual([23.5, 45.5])
    // A device that answers is not given up for silent.
    expect(engine.heartbeat.running).toBe(true)
    engine.stop_heartbeat()
  })

  it('puts a late calibration reply of each channel on its own channel after the read has ended', async () => {
    const device = calibratedSensor()
    let late: number[][] | undefined
    const { engine } = engineOver((request) => {
      const answers = device.script(request)
      if (late === undefined && isBatch(request) && carries(request, Command.UpDown)) {
        late = answers
        return undefined
      }
      return answers
    })
    await settle(engine.read_data(), 120000)
    for (const frame of late ?? []) engine.push_recv_data(frame)
    expect(engine.protocol_param.sensor).toMatchObject(CALIBRATED_CHANNELS)
  })

  it.each([
    { type: DeviceType.Sht3x, channels: 2, applied: false },
    { type: DeviceType.Ds18b20, channels: 1, applied: true },
  ])('puts a live value that answers no request on the first channel of a device of $channels channel(s): $applied', ({ type, applied }) => {
    const { engine } = engineOver()
    engine.protocol_param = deviceTree(type)
    engine.push_recv_data(deviceFrame(Command.SensorData, [type, ...f32(12.5)]))
    expect(readSensorChannel(engine.protocol_param.sensor, type, 0).value === 12.5).toBe(applied)
  })
})

describe('a live read whose answer a lone report spoiled', () => {
  it('gives its late refusal to nothing sent after it: the clear and the read after it show their own counters', async () => {
    const before = [0, 0, 0, 9, ...Array(36).fill(0)]
    const reading = deviceFrame(Command.SensorData, [DeviceType.Sht3x, 0x41, 0xbc, 0, 0])
    let cleared = false
    let counterRequests = 0
    const { engine, device } = engineOver(
      answeringWake((request) => {
        if (readInstruction(request) === Command.SensorData) {
          // A report frame of the device's own comes first; the device then answers busy, late.
          setTimeout(() => device.emitRx(reading), 10)
          setTimeout(() => device.emitRx(deviceFrame(Command.Reply, [Command.WakeOrGetConfig, 20])), 700)
          return undefined
        }
        if (readInstruction(request) !== CHANNEL_SCAN_COMMAND) return undefined
        counterRequests += 1
        // The clear is answered with the counters as they were; the read after it is never heard.
        if (counterRequests > 1) return undefined
        cleared = request[4] === 1
        return [deviceFrame(CHANNEL_SCAN_COMMAND, before)]
      }),
    )
    device.replyDelayMs = 1000
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    expect(await settle(engine.send_heartbeat())).toBe(false)
    const clearedCounters = await settle(engine.lifecycle_statistics(true))
    expect({ cleared, clearedCounters }).toMatchObject({ cleared: true, clearedCounters: { clearCount: 0 } })
    expect(await settle(engine.lifecycle_statistics(false))).toBeNull()
  })
})

describe('a heartbeat a whole report of the device\'s own stood in for', () => {
  it('still takes the busy refusal the device then sends, so the counters read after it shows its own counters, and the clear its own', async () => {
    const counters = (transmissions: number) => [0, 0, 0, transmissions, ...Array(36).fill(0)]
    let transmissions = 9
    const { engine, device } = engineOver(
      answeringWake((request) => {
        if (readInstruction(request) === Command.ItermHeart) {
          // A heartbeat report of the device's own comes first; the device then answers busy, late.
          setTimeout(() => device.emitRx(HEART_REPORT), 10)
          setTimeout(() => device.emitRx(deviceFrame(Command.Reply, [Command.WakeOrGetConfig, 20])), 1500)
          return undefined
        }
        if (readInstruction(request) !== CHANNEL_SCAN_COMMAND) return undefined
        // A clear answers with the counters it leaves.
        if (request[4] === 1) transmissions = 0
        return [deviceFrame(CHANNEL_SCAN_COMMAND, counters(transmissions))]
      }),
    )
    device.replyDelayMs = 2000
    engine.protocol_param = deviceTree(DeviceType.Dtu)
    expect(await settle(engine.send_heartbeat())).toBe(true)
    const read = await settle(engine.lifecycle_statistics(false))
    const cleared = await settle(engine.lifecycle_statistics(true))
    expect({ read: read?.txCount, cleared: cleared?.txCount }).toEqual({ read: 9, cleared: 0 })
  })
})
