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
import { engineOver, settle } from './testing/engineFixture'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

/** Later than any write's time limit. */
const LATE_MS = 2000
/** Later than all six tries of a frame of script slots together. */
const AFTER_EVERY_TRY_MS = 3000

/** Runs the promise on the fake clock and says how long it took. */
async function timed<T>(promise: Promise<T>): Promise<{ value: T; ms: number }> {
  const start = Date.now()
  const value = await settle(promise, 120000)
  return { value, ms: Date.now() - start }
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
    { save: 'ten script slots of a DTU, in two frames', change: tenScriptSlots, frames: 2, pieces: 1, withinMs: 10000 },
    { save: 'ten script slots of a DTU, the first frame answered only after its last try', change: tenScriptSlots, frames: 2, pieces: 1, withinMs: undefined, lateMs: AFTER_EVERY_TRY_MS },
    { save: 'ten script slots of a DTU, each answer in three pieces 300 ms apart', change: tenScriptSlots, frames: 2, pieces: 3, withinMs: undefined },
    { save: 'the records AI1, AI2, DI1 and DI2 of an RTU board, a frame each', change: fourBoardRecords, frames: 4, pieces: 1, withinMs: 12000 },
  ])('is saved, and the device holds it: $save', async ({ change, frames, pieces, withinMs, lateMs = LATE_MS }) => {
    const config = new ConfigDevice().value(Command.DevType, [change.type])
    const { engine, device } = engineOver(config.script)
    device.replyDelayMs = lateMs
    device.replyPieces = pieces
    device.pieceGapMs = 300
    const shaped = () => ensureRtuEventConfig(deviceTree(change.type))
    engine.protocol_param = shaped()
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
  const baudSave = (engine: ProtocolManager, baud: number) => {
    const edited = deviceTree(DeviceType.Dtu)
    edited.uart.cfg[0]!.baud = baud
    return engine.save_data([{ instr: Command.Baud, index: 0 }], edited)
  }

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
