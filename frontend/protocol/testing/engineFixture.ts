// An engine over a scripted device on fake timers, with its log and notices kept.
import { vi } from 'vitest'
import { build_frame } from '../frameCodec'
import { ProtocolManager, type ProtocolManagerOptions, type Translate } from '../protocolManager'
import type { PendingCommandInput } from '../commandQueue'
import { Command } from '../commands'
import type { DeviceType } from '../../params/deviceTypes'
import { deviceTree } from './deviceTree'
import { recordingLogger } from './recordingLogger'
import { ScriptedDevice, type DeviceScript } from './scriptedDevice'
import { SeededRandom } from './seededRandom'
import { DEVICE_KINDS, StateDevice } from './stateDevice'

export interface Notice {
  text: string
  timeout?: number
}

export function engineOver(script?: DeviceScript, options: ProtocolManagerOptions & { translate?: Translate } = {}) {
  const device = new ScriptedDevice(script)
  device.transportKind = 'serial'
  device.currentBaudRate = 115200
  const log = recordingLogger()
  const notices: Notice[] = []
  const engine = new ProtocolManager(device, log, options.translate, { warning: (text, timeout) => notices.push({ text, timeout }) }, options)
  return { device, engine, log, notices }
}

/** How a device that holds real state treats each request: whether it hears it, and how long after it answers. */
export interface DeviceBehaviour {
  hears?: (request: number[]) => boolean
  /** Answers still leave in the order asked. */
  answerDelayMs?: (request: number[]) => number
}

/**
 * An engine over a device of one of the fault run's kinds that holds real state (stateDevice.ts),
 * with the tree of the device's type, as a page holds it once it has read the device.
 */
export function engineOverStateDevice(type: DeviceType, { hears = () => true, answerDelayMs = () => 5 }: DeviceBehaviour = {}, seed = 1) {
  const state = new StateDevice(DEVICE_KINDS.find((kind) => kind.type === type)!, new SeededRandom(seed))
  const fixture = engineOver((request) => (hears(request) ? state.hear(request) : undefined))
  fixture.device.replyDelayOf = (sendCount) => answerDelayMs(fixture.device.sent[sendCount - 1]!)
  fixture.engine.protocol_param = deviceTree(type)
  return { ...fixture, state }
}

/** Runs the promise to its end while the fake clock moves on by `ms`. */
export async function settle<T>(promise: Promise<T>, ms = 20000): Promise<T> {
  let outcome: { value: T } | undefined
  void promise.then((value) => (outcome = { value }))
  for (let spent = 0; spent < ms && outcome === undefined; spent += 10) await vi.advanceTimersByTimeAsync(10)
  if (outcome === undefined) throw new Error(`still running after ${ms} ms`)
  return outcome.value
}

/** Runs the promise on the fake clock and says how long it took. */
export async function timed<T>(promise: Promise<T>, ms = 120000): Promise<{ value: T; ms: number }> {
  const start = Date.now()
  const value = await settle(promise, ms)
  return { value, ms: Date.now() - start }
}

/** A queue entry that reads one instruction. */
export function readEntry(instruction: number, description: string, extra: Partial<PendingCommandInput> = {}): PendingCommandInput {
  return {
    buff: build_frame(Command.WakeOrGetConfig, [instruction, 0]),
    sent_command: [instruction],
    description: [description],
    ...extra,
  }
}

/** The instruction a read request asks for, or undefined for anything else. */
export function readInstruction(request: number[]): number | undefined {
  return request[2] === Command.WakeOrGetConfig ? request[3] : undefined
}
