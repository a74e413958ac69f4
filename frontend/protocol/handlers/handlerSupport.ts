// What the handlers share: the refusal of a write whose payload cannot be built, which stops the
// whole save before anything is sent (a one-byte key, an unknown slot, an over-long script must
// never reach the device as if it were the value), and the small conversions of wire values.
import { getCommandMeta } from '../commands'
import type { CommandData } from '../records'
import { hexTextToBytes } from '../textBytes'
import { errorText } from '../../shell/utils/errorText'

/** A write handler could not build its payload; the message names the instruction and the reason. */
export class PayloadError extends Error {
  constructor(
    readonly instruction: number,
    readonly reason: string,
  ) {
    super(`${getCommandMeta(instruction)?.name ?? `0x${instruction.toString(16)}`}: ${reason}`)
    this.name = 'PayloadError'
  }
}

export function refuseWrite(command: CommandData, reason: string): never {
  throw new PayloadError(command.instr, reason)
}

/** The element a write is about (port, slot, channel, record). */
export function writeIndex(command: CommandData): number {
  return Number(command.data[0] ?? 0)
}

/** The bytes of a hex field that must hold exactly `length` bytes. */
export function exactHexBytes(command: CommandData, field: string, text: unknown, length: number): number[] {
  let bytes: number[]
  try {
    bytes = hexTextToBytes(typeof text === 'string' ? text : '')
  } catch (error) {
    refuseWrite(command, `${field} is not hex (${errorText(error)})`)
  }
  if (bytes.length !== length) refuseWrite(command, `${field} must be ${length} bytes, not ${bytes.length}`)
  return bytes
}

export function flag(value: unknown): number {
  return value ? 1 : 0
}

export function readOnly(command: CommandData): never {
  refuseWrite(command, 'read only, cannot be written')
}

export function signedByte(value: number): number {
  return value > 127 ? value - 256 : value
}
