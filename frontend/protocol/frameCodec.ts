// The device frame: CE DE, instruction, data, XOR of instruction and data, EC ED. There is no
// length field and no escaping; a receiver finds the end by the trailer.

export const FRAME_HEADER = [0xce, 0xde] as const
export const FRAME_FOOTER = [0xec, 0xed] as const
export const FRAME_OVERHEAD = 6

/** A data value as the byte it travels as: modulo 256, fractions dropped, non-numbers as 0. */
export function toByte(value: unknown): number {
  const number = Number(value)
  if (!Number.isFinite(number)) return 0
  return ((Math.trunc(number) % 256) + 256) % 256
}

export function frameChecksum(instruction: number, data: ArrayLike<number>): number {
  let check = instruction & 0xff
  for (let i = 0; i < data.length; i += 1) check ^= (data[i] ?? 0) & 0xff
  return check
}

export function build_frame(instruction: number, data: ArrayLike<unknown> = []): number[] {
  const bytes = Array.from(data, toByte)
  const code = toByte(instruction)
  return [...FRAME_HEADER, code, ...bytes, frameChecksum(code, bytes), ...FRAME_FOOTER]
}

export interface FrameParts {
  instruction: number
  data: number[]
  checksum: number
}

/** Splits a frame taken out of the stream; undefined when it is too short to be one. */
export function splitFrame(frame: ArrayLike<number>): FrameParts | undefined {
  if (frame.length < FRAME_OVERHEAD) return undefined
  const bytes = Array.from(frame)
  return {
    instruction: bytes[2] as number,
    data: bytes.slice(3, bytes.length - 3),
    checksum: bytes[bytes.length - 3] as number,
  }
}

/** Whether the frame's check byte matches its instruction and data. */
export function frameChecks(frame: ArrayLike<number>): boolean {
  const parts = splitFrame(frame)
  return parts !== undefined && frameChecksum(parts.instruction, parts.data) === parts.checksum
}
