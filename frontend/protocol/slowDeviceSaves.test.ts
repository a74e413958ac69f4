// Saves to a device that answers every frame after the frame's time limit, in the order it was
// asked. Such a device is slow, not silent: the answers it still owes to the extra tries of one
// frame arrive before the answer of anything sent after them, and must neither spend the next
// frame's tries nor pass for its answer. "Saved" means the device holds the values.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import type { ProtocolParam } from '../params/protocolParam'
import { ensureRtuEventConfig } from '../params/rtuEventConfig'
import { Command } from './commands'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import type { ProtocolManager } from './protocolManager'
import { ConfigDevice } from './testing/configDevice'
import { deviceTree } from './testing/deviceTree'
import { baudSave, FRAMES_OF_ITS_OWN } from './testing/dtuFixtures'
import { transferredChanges } from './testing/configTransfer'
import { engineOver, engineOverStateDevice, readEntry, settle, timed } from './testing/engineFixture'
import { SeededRandom } from './testing/seededRandom'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

/** Later than any write's time limit. */
const LATE_MS = 2000
/** The time limit of a frame of sets on a serial link at 115200 baud. */
const WRITE_LIMIT_MS = 420
/** Later than all six tries of a frame of script slots together. */
const AFTER_EVERY_TRY_MS = 3000

/** The device answers a read in time, as a page reads it before anything is saved. */
async function readInTime(engine: ProtocolManager): Promise<void> {
  engine.push_command(readEntry(Command.DevType, '设备类型'))
  expect(await settle(engine.process_queue())).toBe(true)
}


/** 30 bytes, so that five slots fill a frame and ten go out as two. */
const scriptBytes = (slot: number) => Array.from({ length: 30 }, (_, n) => (slot * 16 + n) & 0xff)
const hex = (bytes: readonly number[]) => bytes.map((byte) => byte.toString(16).padStart(2, '0')).join('')
const SLOTS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]
const i32At = (bytes: readonly number[] | undefined, at: number) => bytes && new DataView(Uint8Array.from(bytes).buffer).getInt32(at)

interface Save {
  type: DeviceType
  edit(edited: ProtocolParam): void
  changes: { instr: number; index: number }[]
  /** What the device holds of the saved fields. */
  held(device: ConfigDevice): unknown
  wanted: unknown
}

const tenScriptSlots: Save = {
  type: DeviceType.Dtu,
  edit: (edited) => {
    for (const slot of SLOTS) edited.script[slot] = { ...edited.script[slot], hex: hex(scriptBytes(slot)) } as never
  },
  changes: SLOTS.map((slot) => ({ instr: Command.ItermScript, index: slot })),
  // A script record is its length, its slot and its bytes.
  held: (device) => SLOTS.map((slot) => hex(device.values.get(`${Command.ItermScript}:${slot}`)?.slice(2) ?? [])),
  wanted: SLOTS.map((slot) => hex(scriptBytes(slot))),
}

const fourBoardRecords: Save = {
  type: DeviceType.RtuKm42,
  edit: (edited) => {
    edited.analogs[0]!.upper_limit = 18000
    edited.analogs[1]!.upper_limit = 19000
    edited.inputs[0]!.monitor_mode = 1
    edited.inputs[1]!.monitor_mode = 1
  },
  changes: [
    { instr: Command.RtuAnalog, index: 0 },
    { instr: Command.RtuAnalog, index: 1 },
    { instr: Command.RtuInput, index: 0 },
    { instr: Command.RtuInput, index: 1 },
  ],
  // An analog record holds its upper limit at bytes 4 to 7, an input record its monitor mode at byte 2.
  held: (device) => ({
    upperLimits: [0, 1].map((channel) => i32At(device.values.get(`${Command.RtuAnalog}:${channel}`), 4)),
    monitorModes: [0, 1].map((input) => device.values.get(`${Command.RtuInput}:${input}`)?.[2]),
  }),
  wanted: { upperLimits: [18000, 19000], monitorModes: [1, 1] },
}

describe('a save to a device that answers every frame after its limit', () => {
  it.each([
    { save: 'ten script slots of a DTU, in two frames', change: tenScriptSlots, frames: 2, withinMs: 10000 },
    { save: 'ten script slots of a DTU, the first frame answered only after its last try', change: tenScriptSlots, frames: 2, lateMs: AFTER_EVERY_TRY_MS },
    { save: 'ten script slots of a DTU, each answer in three pieces 300 ms apart', change: tenScriptSlots, frames: 2, pieces: 3 },
    { save: 'the records AI1, AI2, DI1 and DI2 of an RTU board, a frame each', change: fourBoardRecords, frames: 4, withinMs: 12000 },
    // A device read in time and then slow at the save: its pace is unknown when the save begins.
    { save: 'ten script slots of a DTU read in time, every answer 3 s late', change: tenScriptSlots, frames: 2, readFirst: true, lateMs: 3000, withinMs: 12000 },
    { save: 'ten script slots of a DTU read in time, each answer in three pieces 500 ms apart', change: tenScriptSlots, frames: 2, readFirst: true, pieces: 3, pieceGapMs: 500 },
    { save: 'the four RTU records read in time, every answer 2 s late', change: fourBoardRecords, frames: 4, readFirst: true, withinMs: 12000 },
    { save: 'the four RTU records read in time, every answer 5 s late', change: fourBoardRecords, frames: 4, readFirst: true, lateMs: 5000 },
  ])('is saved, and the device holds it: $save', async ({ change, frames, withinMs, readFirst = false, lateMs = LATE_MS, pieces = 1, pieceGapMs = 300 }) => {
    const config = new ConfigDevice().value(Command.DevType, [change.type])
    const { engine, device } = engineOver(config.script)
    const shaped = () => ensureRtuEventConfig(deviceTree(change.type))
    engine.protocol_param = shaped()
    if (readFirst) await readInTime(engine)
    device.replyDelayMs = lateMs
    device.replyPieces = pieces
    device.pieceGapMs = pieceGapMs
    const edited = shaped()
    change.edit(edited)
    expect(engine.build_save_data_commands(change.changes, edited)).toHaveLength(frames)

    const { value, ms } = await timed(engine.save_data(change.changes, edited))
    expect({ saved: value, held: change.held(config) }).toEqual({ saved: true, held: change.wanted })
    if (withinMs !== undefined) expect(ms).toBeLessThan(withinMs)
  })
})

describe('a save after a save the device answered only after it had failed', () => {
  const setsBaud = (request: number[]) =>
    request[2] === Command.Baud || (request[2] === Command.Batch && request.slice(4, -3).includes(Command.Baud))

  it('says saved only when the device holds the new value, although its first frame is lost and the old acknowledgements are still coming', async () => {
    const config = new ConfigDevice().value(Command.DevType, [DeviceType.Dtu])
    let loseNextBaudSet = false
    const { engine, device } = engineOver((request) => {
      if (loseNextBaudSet && setsBaud(request)) {
        loseNextBaudSet = false
        return undefined
      }
      return config.script(request)
    })
    engine.protocol_param = deviceTree(DeviceType.Dtu)
    device.replyDelayMs = 9000
    expect(await settle(baudSave(engine, 7), 60000)).toBe(false)

    await vi.advanceTimersByTimeAsync(6000)
    device.replyDelayMs = 5
    loseNextBaudSet = true
    const saved = await settle(baudSave(engine, 5), 60000)
    expect({ saved, held: config.values.get(`${Command.Baud}:0`) }).toEqual({ saved: true, held: [0, 5] })
    expect(engine.protocol_param.uart.cfg[0]?.baud).toBe(5)
  })
})

describe('a save to a device read in time whose answers then come 0-3 s late at random', () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])('is saved, and the device holds it: seed %i', async (seed) => {
    const random = new SeededRandom(seed)
    const config = new ConfigDevice().value(Command.DevType, [tenScriptSlots.type])
    const { engine, device } = engineOver(config.script)
    engine.protocol_param = deviceTree(tenScriptSlots.type)
    await readInTime(engine)
    device.replyDelayOf = () => random.int(0, 3000)
    const edited = deviceTree(tenScriptSlots.type)
    tenScriptSlots.edit(edited)
    const saved = await settle(engine.save_data(tenScriptSlots.changes, edited), 120000)
    expect({ saved, held: tenScriptSlots.held(config) }).toEqual({ saved: true, held: tenScriptSlots.wanted })
  })
})

describe('a DTU\'s set-up transferred to a DTU that answers late', () => {
  /**
   * Two DTUs, each read whole in time; the second then answers each frame it hears after
   * `answerDelayMs`. Returns the save of the first one's set-up into the second.
   */
  async function transferTo(answerDelayMs: () => number) {
    const source = engineOverStateDevice(DeviceType.Dtu, {}, 11)
    const target = engineOverStateDevice(DeviceType.Dtu, { answerDelayMs: () => slow?.() ?? 5 }, 12)
    let slow: (() => number) | undefined
    for (const { engine } of [source, target]) {
      expect(await settle(engine.read_data(), 60000)).toBe(true)
      engine.stop_heartbeat()
    }
    const { changes, edited } = transferredChanges(source.engine.protocol_param, target.engine.protocol_param)
    expect(target.engine.build_save_data_commands(changes, edited)).toHaveLength(2)
    slow = answerDelayMs
    const saved = await settle(target.engine.save_data(changes, edited), 120000)
    // What the device now holds, read back by another engine: nothing of the set-up is left to write.
    await vi.advanceTimersByTimeAsync(30000)
    const readBack = engineOver((request) => target.state.hear(request)).engine
    expect(await settle(readBack.read_data(), 60000)).toBe(true)
    readBack.stop_heartbeat()
    return { saved, leftToWrite: transferredChanges(source.engine.protocol_param, readBack.protocol_param).changes }
  }

  it('is saved when the device answers a frame 2.9 s late between answers 0.7 s late', async () => {
    const delays = [680, 2887]
    expect(await transferTo(() => delays.shift() ?? 700)).toEqual({ saved: true, leftToWrite: [] })
  })

  it.each([3000, 5000].flatMap((upToMs) => [1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map((seed) => ({ upToMs, seed }))))(
    'is saved when each answer comes 0-$upToMs ms past its limit at random, seed $seed',
    async ({ upToMs, seed }) => {
      const random = new SeededRandom(seed)
      expect(await transferTo(() => WRITE_LIMIT_MS + random.int(0, upToMs))).toEqual({ saved: true, leftToWrite: [] })
    },
  )
})

describe('a device seen answering late that then goes quiet', () => {
  /** A DTU read in time, then saved to while it answers `lateMs` late, until it has answered everything. */
  async function seenLate(lateMs: number, script: (request: number[]) => number[][] | undefined) {
    const { engine, device } = engineOver(script)
    engine.protocol_param = deviceTree(DeviceType.Dtu)
    await readInTime(engine)
    device.replyDelayMs = lateMs
    await settle(baudSave(engine, 5), 60000)
    await vi.advanceTimersByTimeAsync(30000)
    return { engine, device }
  }

  const bounds = [
    { lateMs: 2000, failedWithinMs: 8000 },
    { lateMs: 5000, failedWithinMs: 12000 },
    { lateMs: 8000, failedWithinMs: 16000 },
  ]

  const sending = [
    { sends: 'nothing', ownFramesEveryMs: undefined },
    { sends: 'a frame of its own every 2 s', ownFramesEveryMs: 2000 },
    { sends: 'a frame of its own every 10 s', ownFramesEveryMs: 10000 },
  ]

  it.each(bounds.flatMap((bound) => sending.map((send) => ({ ...bound, ...send }))))(
    'is told so within $failedWithinMs ms of a save, after answering $lateMs ms late, sending $sends',
    async ({ lateMs, failedWithinMs, ownFramesEveryMs }) => {
      let silent = false
      const config = new ConfigDevice().value(Command.DevType, [DeviceType.Dtu])
      const { engine, device } = await seenLate(lateMs, (request) => (silent ? undefined : config.script(request)))
      silent = true
      let sent = 0
      const own = ownFramesEveryMs === undefined ? undefined : setInterval(() => device.emitRx(FRAMES_OF_ITS_OWN[sent++ % FRAMES_OF_ITS_OWN.length]!), ownFramesEveryMs)
      const { value, ms } = await timed(baudSave(engine, 7))
      clearInterval(own)
      expect({ saved: value, inTime: ms < failedWithinMs }).toEqual({ saved: false, inTime: true })
    },
  )

  it('is saved to again once it answers 3 s late as before, after going quiet for two saves', async () => {
    let silent = false
    const config = new ConfigDevice().value(Command.DevType, [DeviceType.Dtu])
    const { engine } = await seenLate(3420, (request) => (silent ? undefined : config.script(request)))
    silent = true
    for (const baud of [3, 4]) {
      const { value, ms } = await timed(baudSave(engine, baud))
      expect({ saved: value, inTime: ms < 9300 }).toEqual({ saved: false, inTime: true })
    }
    await vi.advanceTimersByTimeAsync(20000)
    silent = false
    expect(await settle(baudSave(engine, 2), 60000)).toBe(true)
    expect(config.values.get(`${Command.Baud}:0`)).toEqual([0, 2])
  })

  it('gets the timing and the frames of a quick device at its next save once it answers in time again', async () => {
    const saveOn = async (lateBefore: number) => {
      const config = new ConfigDevice().value(Command.DevType, [DeviceType.Dtu])
      const { engine, device } = await seenLate(lateBefore, config.script)
      device.replyDelayMs = 5
      const sentBefore = device.sent.length
      const { value, ms } = await timed(baudSave(engine, 7))
      return { saved: value, ms, frames: device.sent.slice(sentBefore) }
    }
    expect(await saveOn(8000)).toEqual(await saveOn(5))
  })
})
