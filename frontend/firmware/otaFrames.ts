// The device frames of a firmware upload: header 0xCE 0xDE, command, data, the XOR of command
// and data, trailer 0xEC 0xED. The application sends the meta frame and the restart frame;
// the device answers with replies, the echoed meta, status bytes and flash-copy progress.
import type { OtaParam, OtaTarget } from './otaPlan'

export const FRAME_HEADER = [0xce, 0xde] as const
export const FRAME_TRAILER = [0xec, 0xed] as const

export const OtaCommand = {
  Reply: 0x01,
  Reset: 0x04,
  Ota: 0x90,
  OtaState: 0x91,
  /** The flash-copy progress report; the configuration protocol has no name for it. */
  OtaProgress: 0x92,
} as const

export type OtaMessage =
  | { kind: 'reply'; command: number; code: number }
  | { kind: 'ota_meta'; clear: boolean; len: number; crc: number; key: number; target: OtaTarget }
  | { kind: 'ota_state'; status: number }
  | { kind: 'ota_progress'; current: number; total: number }

export function xorOf(bytes: ArrayLike<number>, start = 0, end = bytes.length): number {
  let value = 0
  for (let index = start; index < end; index++) value ^= bytes[index]!
  return value
}

export function buildOtaCommandFrame(command: number, data: ArrayLike<number>): Uint8Array {
  const frame = new Uint8Array(data.length + 6)
  frame.set(FRAME_HEADER, 0)
  frame[2] = command
  frame.set(Array.from(data), 3)
  frame[3 + data.length] = xorOf(frame, 2, 3 + data.length)
  frame.set(FRAME_TRAILER, 4 + data.length)
  return frame
}

export const OTA_RESTART_FRAME = buildOtaCommandFrame(OtaCommand.Reset, [0x00])

export function buildOtaMetaFrame(param: OtaParam): Uint8Array {
  const data = new Uint8Array(20)
  const view = new DataView(data.buffer)
  data[0] = param.clear ? 1 : 0
  view.setUint32(1, param.len >>> 0)
  view.setUint32(5, param.crc >>> 0)
  view.setUint32(9, param.key >>> 0)
  data[13] = param.target === 'bootloader' ? 1 : 0
  return buildOtaCommandFrame(OtaCommand.Ota, data)
}

function u32be(data: Uint8Array, offset: number): number {
  return new DataView(data.buffer, data.byteOffset, data.byteLength).getUint32(offset)
}

/**
 * The message of one whole frame that has passed its XOR check, or null when the upload has
 * no use for it (another command, or too few data bytes).
 */
export function parseOtaMessage(frame: Uint8Array): OtaMessage | null {
  const command = frame[2]
  const data = frame.subarray(3, frame.length - 3)
  switch (command) {
    case OtaCommand.Reply:
      return data.length >= 2 ? { kind: 'reply', command: data[0]!, code: data[1]! } : null
    case OtaCommand.Ota:
      if (data.length < 13) return null
      return {
        kind: 'ota_meta',
        clear: data[0] !== 0,
        len: u32be(data, 1),
        crc: u32be(data, 5),
        key: u32be(data, 9),
        target: data[13] === 1 ? 'bootloader' : 'app',
      }
    case OtaCommand.OtaState:
      return data.length >= 1 ? { kind: 'ota_state', status: data[0]! } : null
    case OtaCommand.OtaProgress:
      return data.length >= 2 ? { kind: 'ota_progress', current: data[0]!, total: data[1]! } : null
    default:
      return null
  }
}
