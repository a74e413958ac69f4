// A device that answers one kind of request late, or every request: the lifecycle counters, a
// channel scan's start and query, a live read, a LoRaWAN link test. Every answer taken in the
// order the device answers shows how late it is, whatever its kind, so the first such request may
// fail and the ones after it wait long enough. A frame of a kind the device also sends on its own
// may have been a report: it paces only the requests that wait for frames like it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { CHANNEL_SCAN_COMMAND, Command } from './commands'
import { LORAWAN_RESULT } from './handlers/linkTestResults'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import type { ProtocolManager } from './protocolManager'
import { deviceTree } from './testing/deviceTree'
import { engineOver, engineOverStateDevice, readEntry, readInstruction, settle, timed } from './testing/engineFixture'
import { deviceFrame } from './testing/scriptedDevice'
import type { StateDevice } from './testing/stateDevice'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

/** The limits the engine gives these requests on a serial link at 115200 baud. */
const LIMIT_MS = { countersAndScan: 2500, liveRead: 4000, linkTest: 9000, wake: 500, other: 420 }

const isScanAction = (request: number[], action: number) => request[2] === CHANNEL_SCAN_COMMAND && request[3] === action

function limitOf(request: number[]): number {
  if (readInstruction(request) === CHANNEL_SCAN_COMMAND || request[2] === CHANNEL_SCAN_COMMAND) return LIMIT_MS.countersAndScan
  if (readInstruction(request) === Command.SensorData) return LIMIT_MS.liveRead
  if (request[2] === Command.Test) return LIMIT_MS.linkTest
  return readInstruction(request) === Command.AnyOrder ? LIMIT_MS.wake : LIMIT_MS.other
}

interface Kind {
  kind: string
  is: (request: number[]) => boolean
  /** One request of the kind as the page makes it; true when it says done. */
  once: (engine: ProtocolManager, device: StateDevice) => Promise<boolean>
  times: number
}

const KINDS: Kind[] = [
  {
    kind: 'lifecycle clear',
    is: (request) => readInstruction(request) === CHANNEL_SCAN_COMMAND,
    once: async (engine, device) => {
      const clears = device.clears
      return (await engine.lifecycle_statistics(true)) !== null && device.clears === clears + 1
    },
    times: 5,
  },
  {
    kind: 'lifecycle read',
    is: (request) => readInstruction(request) === CHANNEL_SCAN_COMMAND,
    once: async (engine) => (await engine.lifecycle_statistics(false)) !== null,
    times: 5,
  },
  {
    kind: 'channel scan start',
    is: (request) => isScanAction(request, 1),
    once: async (engine, device) => {
      const started = (await engine.channel_scan_start()) && device.scanning
      await engine.channel_scan_stop()
      return started
    },
    times: 5,
  },
  {
    kind: 'channel scan query',
    is: (request) => isScanAction(request, 3),
    once: (engine) => engine.channel_scan_query(),
    times: 5,
  },
  { kind: 'live read of a sensor (its heartbeat)', is: (request) => readInstruction(request) === Command.SensorData, once: (engine) => engine.send_heartbeat(), times: 12 },
  {
    kind: 'LoRaWAN link test',
    is: (request) => request[2] === Command.Test,
    once: async (engine) => (await engine.linkTestRunner.lorawan()) && engine.protocol_param.link_test.lorawan.status === 'success',
    times: 5,
  },
]

/** A temperature-humidity sensor that also runs a LoRaWAN link test, each request answered `answerDelayMs` after it. */
function sensor(answerDelayMs: (request: number[]) => number) {
  const fixture = engineOverStateDevice(DeviceType.Sht3x, { answerDelayMs })
  const hear = fixture.state.hear.bind(fixture.state)
  fixture.state.hear = (request) => (request[2] === Command.Test && request[3] === LORAWAN_RESULT ? [deviceFrame(Command.Test, [0, 0xb0, 0xff, 0xf6, 9])] : hear(request))
  return fixture
}

/** Each request of the kind, the next one some seconds after the one before has ended. */
async function results({ once, times }: Kind, engine: ProtocolManager, device: StateDevice, gapMs: number): Promise<boolean[]> {
  const done: boolean[] = []
  for (let round = 0; round < times; round += 1) {
    done.push(await settle(once(engine, device), 60000))
    await vi.advanceTimersByTimeAsync(gapMs)
  }
  engine.stop_heartbeat()
  return done
}

describe('a device that answers every request at once but one kind, which it answers past its limit', () => {
  const rows = KINDS.flatMap((kind) => [1000, 2000].map((lateMs) => ({ ...kind, lateMs })))

  it.each(rows)('says done for every $kind after the first, $lateMs ms late', async (row) => {
    const { engine, state } = sensor((request) => (row.is(request) ? limitOf(request) + row.lateMs : 5))
    const done = await results(row, engine, state, 1000)
    expect(done.slice(1)).toEqual(done.slice(1).map(() => true))
  })
})

describe('a device that answers every request past its limit', () => {
  // The link test's own clock gives up 12 s after it starts, 3 s past the limit of its request.
  const rows = KINDS.flatMap((kind) => (kind.kind === 'LoRaWAN link test' ? [1000, 2000] : [1000, 3000, 5000, 8000]).map((lateMs) => ({ ...kind, lateMs })))

  it.each(rows)('says done for every $kind after the first, $lateMs ms late', async (row) => {
    const { engine, state } = sensor((request) => limitOf(request) + row.lateMs)
    // The technician asks again once the device has had the time to answer what went before.
    const done = await results(row, engine, state, row.lateMs + 2000)
    expect(done.slice(1)).toEqual(done.slice(1).map(() => true))
  })
})

describe('a live answer that may have been a report of the device\'s own', () => {
  it('paces the live reads it was taken for, and no save', async () => {
    const failedSaveMs = async (liveLateMs: number) => {
      let hearsSaves = true
      const { engine } = engineOverStateDevice(DeviceType.Sht3x, {
        hears: (request) => hearsSaves || readInstruction(request) !== undefined,
        answerDelayMs: (request) => (readInstruction(request) === Command.SensorData ? LIMIT_MS.liveRead + liveLateMs : 5),
      })
      engine.push_command(readEntry(Command.DevType, '设备类型'))
      expect(await settle(engine.process_queue())).toBe(true)
      for (let beat = 0; beat < 4; beat += 1) {
        await settle(engine.send_heartbeat(), 60000)
        await vi.advanceTimersByTimeAsync(1000)
      }
      hearsSaves = false
      const edited = deviceTree(DeviceType.Sht3x)
      edited.uart.wait_delay = 150
      const { value, ms } = await timed(engine.save_data([{ instr: Command.CollectionLatency, index: 0 }], edited))
      expect(value).toBe(false)
      return ms
    }
    expect(await failedSaveMs(3000)).toBe(await failedSaveMs(0))
  })

  it('makes no device heard: a sensor that answers nothing but its live reads is not waited for at a save', async () => {
    const reading = (channel: number) => deviceFrame(Command.SensorData, [DeviceType.Sht3x, 0x41, 0xbc + channel, 0, 0])
    const { engine } = engineOver((request) => (readInstruction(request) === Command.SensorData ? [reading(0), reading(1)] : undefined))
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    for (let beat = 0; beat < 3; beat += 1) expect(await settle(engine.send_heartbeat())).toBe(true)
    const edited = deviceTree(DeviceType.Sht3x)
    edited.uart.wait_delay = 150
    const { value, ms } = await timed(engine.save_data([{ instr: Command.CollectionLatency, index: 0 }], edited))
    // Six tries at the save's own limit, and the foreground preparation before them.
    expect({ value, ownLimits: ms < 2900 }).toEqual({ value: false, ownLimits: true })
  })
})
