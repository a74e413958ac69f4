// An engine over a scripted device on fake timers, with its log and notices kept.
import { vi } from 'vitest'
import { build_frame } from '../frameCodec'
import { ProtocolManager, type ProtocolManagerOptions, type Translate } from '../protocolManager'
import type { PendingCommandInput } from '../commandQueue'
import { Command } from '../commands'
import { recordingLogger } from './recordingLogger'
import { ScriptedDevice, type DeviceScript } from './scriptedDevice'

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

/** Runs the promise to its end while the fake clock moves on by `ms`. */
export async function settle<T>(promise: Promise<T>, ms = 20000): Promise<T> {
  let outcome: { value: T } | undefined
  void promise.then((value) => (outcome = { value }))
  for (let spent = 0; spent < ms && outcome === undefined; spent += 10) await vi.advanceTimersByTimeAsync(10)
  if (outcome === undefined) throw new Error(`still running after ${ms} ms`)
  return outcome.value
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
