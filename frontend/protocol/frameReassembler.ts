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
import { FRAME_FOOTER, FRAME_HEADER, frameChecks } from './frameCodec'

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
    if (frameChecks(this.buffer.subarray(0, firstEnd))) return this.take(firstEnd)

    for (let from = firstEnd; ; ) {
      const nextTrailer = this.find(FOOTER_0, FOOTER_1, from)
      const nextHeader = this.find(HEADER_0, HEADER_1, from)
      if (nextHeader >= 0 && (nextTrailer < 0 || nextHeader < nextTrailer)) return this.take(firstEnd)
      if (nextTrailer < 0) return undefined
      const end = nextTrailer + 2
      if (frameChecks(this.buffer.subarray(0, end))) return this.take(end)
      from = end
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
