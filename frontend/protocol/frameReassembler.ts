// Cuts the received byte stream back into frames. Bytes before a header are junk and go; a
// header without its trailer waits for more bytes.
//
// Data may itself contain the trailer bytes EC ED (a key, a counter, a float). A frame cut at
// such a pair fails its check, so when the check fails at the first trailer and no new header
// follows before the next trailer, the frame is checked again up to that next trailer, holding
// the bytes until it arrives. As soon as a new header shows up first, the frame cut at the first
// trailer is given out as it was (and fails its check downstream) and the new header is kept,
// so a bad frame never costs the good frame behind it. Frames that check at their first trailer
// come out exactly as before.
//
// A frame whose start was cut short (a line glitch, a device reset mid-answer) runs into the
// header of the whole frame behind it. So at each trailer the frame is checked from its own
// header first and then from each header inside it before the first trailer, in order; the
// first that checks wins and the bytes before it go like junk. Data holding the header bytes
// are therefore never cut when their frame checks, and a wrong cut needs an inner piece that
// checks by chance while the whole does not. Every search is one pass over the held bytes.
import { FRAME_FOOTER, FRAME_HEADER, FRAME_OVERHEAD } from './frameCodec'

export const BUFFER_MAX_SIZE = 4096

const [HEADER_0, HEADER_1] = FRAME_HEADER
const [FOOTER_0, FOOTER_1] = FRAME_FOOTER

export class FrameReassembler {
  private buffer = new Uint8Array(BUFFER_MAX_SIZE)
  private held = 0

  /** `onOverflow` is told each time a full buffer is thrown away. */
  constructor(private readonly onOverflow: () => void = () => {}) {}

  get length(): number {
    return this.held
  }

  /**
   * Whether the bytes held reach a trailer: a frame that failed its check there, held in case its
   * data held the trailer's bytes. Its bytes have come, damaged or whole.
   */
  holdsFrameEnd(): boolean {
    return this.held > 0 && this.find(FOOTER_0, FOOTER_1, 2) >= 0
  }

  /** The bytes held, for inspection. */
  heldBytes(): number[] {
    return Array.from(this.buffer.subarray(0, this.held))
  }

  /** Empties the buffer into a fresh array. */
  reset(): void {
    this.buffer = new Uint8Array(BUFFER_MAX_SIZE)
    this.held = 0
  }

  /**
   * Appends a received chunk and hands every complete frame to `onFrame`, in order. A frame
   * handler may reset the reassembler; the rest of the chunk then fills the fresh buffer.
   */
  push(chunk: ArrayLike<number>, onFrame: (frame: number[]) => void): void {
    let offset = 0
    while (offset < chunk.length) {
      if (this.held >= BUFFER_MAX_SIZE) {
        this.onOverflow()
        this.held = 0
      }
      const count = Math.min(BUFFER_MAX_SIZE - this.held, chunk.length - offset)
      for (let i = 0; i < count; i += 1) this.buffer[this.held + i] = (chunk[offset + i] ?? 0) & 0xff
      this.held += count
      offset += count
      for (let frame = this.extract(); frame !== undefined; frame = this.extract()) onFrame(frame)
    }
  }

  /** Takes the next complete frame out of the buffer, or undefined when none is complete. */
  extract(): number[] | undefined {
    const header = this.find(HEADER_0, HEADER_1, 0)
    if (header < 0) {
      // A last CE may be the start of a header that is still arriving.
      const keepLast = this.held > 0 && this.buffer[this.held - 1] === HEADER_0
      if (keepLast) this.buffer[0] = HEADER_0
      this.held = keepLast ? 1 : 0
      return undefined
    }
    this.discard(header)
    const firstTrailer = this.find(FOOTER_0, FOOTER_1, 2)
    if (firstTrailer < 0) return undefined
    const firstEnd = firstTrailer + 2

    const starts = [0]
    let inner = this.find(HEADER_0, HEADER_1, 2)
    for (; inner >= 0 && inner < firstTrailer; inner = this.find(HEADER_0, HEADER_1, inner + 2)) starts.push(inner)
    const nextHeader = this.find(HEADER_0, HEADER_1, firstEnd)
    const checks = new CheckingStarts(this.buffer.subarray(0, this.held), starts)
    for (let trailer = firstTrailer; ; trailer = this.find(FOOTER_0, FOOTER_1, trailer + 2)) {
      if (trailer < 0) return nextHeader < 0 ? undefined : this.take(firstEnd)
      if (nextHeader >= 0 && nextHeader < trailer) return this.take(firstEnd)
      const end = trailer + 2
      const start = checks.earliestFor(end)
      if (start >= 0) {
        this.discard(start)
        return this.take(end - start)
      }
    }
  }

  private find(first: number, second: number, from: number): number {
    for (let i = from; i + 1 < this.held; i += 1) {
      if (this.buffer[i] === first && this.buffer[i + 1] === second) return i
    }
    return -1
  }

  private take(end: number): number[] {
    const frame = Array.from(this.buffer.subarray(0, end))
    this.discard(end)
    return frame
  }

  private discard(count: number): void {
    if (count <= 0) return
    this.buffer.copyWithin(0, count, this.held)
    this.held -= count
  }
}

/**
 * Finds, for ends taken in rising order, the earliest of the given starts from which the bytes up
 * to an end form a frame that checks. The check byte is the XOR of instruction and data, so a
 * frame checks when everything between its header and its trailer XORs to zero: with running
 * XORs from the front of the buffer, when the running XOR before its instruction equals the one
 * after its check byte. Keeping the earliest start for each of the 256 values answers every end
 * at once, so the work stays linear however many headers and trailers the bytes hold.
 */
class CheckingStarts {
  private readonly running: Uint8Array
  private readonly earliestByXor = new Int32Array(256).fill(-1)
  private added = 0

  /** `bytes` are the held bytes; `starts` rise and lie before every end asked about. */
  constructor(
    bytes: Uint8Array,
    private readonly starts: readonly number[],
  ) {
    this.running = new Uint8Array(bytes.length + 1)
    for (let i = 0; i < bytes.length; i += 1) this.running[i + 1] = this.running[i] ^ bytes[i]
  }

  /** The earliest start whose frame up to `end` checks, or -1. */
  earliestFor(end: number): number {
    // A start joins once its frame up to `end` is long enough to hold a check byte.
    for (; this.added < this.starts.length && this.starts[this.added] + FRAME_OVERHEAD <= end; this.added += 1) {
      const start = this.starts[this.added]
      const before = this.running[start + 2]
      if (this.earliestByXor[before] < 0) this.earliestByXor[before] = start
    }
    return this.earliestByXor[this.running[end - 2]]
  }
}
