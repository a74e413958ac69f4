// Cuts the bytes that a DTU sends into AT lines. A line ends with CR LF; anything else that
// breaks the framing (a bare LF, CR followed by another byte, a control or non-ASCII byte, an
// over-long line) loses the rest of that line, and reading starts again after the next CR LF,
// so one damaged line never runs into the next one.

import { AT_MAX_LINE } from '../at'

const CR = 0x0d
const LF = 0x0a

export class AtLineAssembler {
  private buffer: number[] = []
  private crSeen = false
  private discarding = false
  private lastDiscardedWasCr = false

  constructor(
    private readonly onLine: (line: string) => void,
    private readonly onFramingError: (message: string) => void,
    private readonly maxLine = AT_MAX_LINE,
  ) {}

  clear(): void {
    this.buffer = []
    this.crSeen = false
    this.discarding = false
    this.lastDiscardedWasCr = false
  }

  push(bytes: Iterable<number>): void {
    for (const byte of bytes) this.take(byte)
  }

  private take(byte: number): void {
    if (this.discarding) {
      if (byte === LF && this.lastDiscardedWasCr) this.discarding = false
      this.lastDiscardedWasCr = byte === CR
      return
    }
    if (this.crSeen) {
      this.crSeen = false
      if (byte !== LF) return this.fail('CR was not followed by LF', byte === CR)
      const line = String.fromCharCode(...this.buffer)
      this.buffer = []
      if (line !== '') this.onLine(line)
      return
    }
    if (byte === CR) {
      this.crSeen = true
      return
    }
    if (byte === LF) return this.fail('received LF without CR', false)
    if (byte < 32 || byte > 126) {
      return this.fail(`received non-ASCII byte 0x${byte.toString(16).toUpperCase().padStart(2, '0')}`, false)
    }
    if (this.buffer.length >= this.maxLine) return this.fail(`AT line exceeds ${this.maxLine} characters`, false)
    this.buffer.push(byte)
  }

  private fail(message: string, byteWasCr: boolean): void {
    this.onFramingError(message)
    this.buffer = []
    this.discarding = true
    this.lastDiscardedWasCr = byteWasCr
  }
}

/** Bytes of a received record's hex text, or null when the text is empty, odd or not hex. */
export function bytesOfRecordHex(hex: string | null | undefined): Uint8Array | null {
  const digits = (hex ?? '').replace(/\s+/g, '')
  if (digits === '' || digits.length % 2 !== 0 || !/^[0-9a-fA-F]+$/.test(digits)) return null
  const bytes = new Uint8Array(digits.length / 2)
  for (let index = 0; index < bytes.length; index++) bytes[index] = parseInt(digits.slice(index * 2, index * 2 + 2), 16)
  return bytes
}
