// Cuts the device's frames out of the bytes received during an upload. Bytes come in chunks
// of any size, so a frame may be split anywhere, even inside its header. The buffer is bounded:
// a run of bytes that never closes a frame is given up at the next header instead of growing
// without end.
import { FRAME_HEADER, FRAME_TRAILER, parseOtaMessage, xorOf, type OtaMessage } from './otaFrames'

export const OTA_RECEIVE_BUFFER_LIMIT = 4096
const SHORTEST_FRAME = 7

function indexOfPair(bytes: Uint8Array, pair: readonly [number, number], from: number): number {
  for (let index = from; index + 1 < bytes.length; index++) {
    if (bytes[index] === pair[0] && bytes[index + 1] === pair[1]) return index
  }
  return -1
}

export class OtaFrameReader {
  private buffer = new Uint8Array(0)

  constructor(
    private readonly onBadChecksum: () => void,
    private readonly limit = OTA_RECEIVE_BUFFER_LIMIT,
  ) {}

  get buffered(): number {
    return this.buffer.length
  }

  clear(): void {
    this.buffer = new Uint8Array(0)
  }

  /** Appends a chunk and answers the messages of every frame it completed, in order. */
  push(chunk: Uint8Array): OtaMessage[] {
    const joined = new Uint8Array(this.buffer.length + chunk.length)
    joined.set(this.buffer)
    joined.set(chunk, this.buffer.length)
    this.buffer = joined
    const messages: OtaMessage[] = []
    for (;;) {
      const frame = this.nextFrame()
      if (frame === null) break
      const message = this.check(frame)
      if (message !== null) messages.push(message)
    }
    while (this.buffer.length > this.limit) this.resync()
    return messages
  }

  private nextFrame(): Uint8Array | null {
    const header = indexOfPair(this.buffer, FRAME_HEADER, 0)
    if (header < 0) {
      // Keep a last 0xCE: it may be the first half of a header.
      const last = this.buffer[this.buffer.length - 1]
      this.buffer = last === FRAME_HEADER[0] ? this.buffer.slice(-1) : new Uint8Array(0)
      return null
    }
    if (header > 0) this.buffer = this.buffer.slice(header)
    const trailer = indexOfPair(this.buffer, FRAME_TRAILER, 2)
    if (trailer < 0) return null
    const frame = this.buffer.slice(0, trailer + 2)
    this.buffer = this.buffer.slice(trailer + 2)
    return frame
  }

  private check(frame: Uint8Array): OtaMessage | null {
    if (frame.length < SHORTEST_FRAME) return null
    if (xorOf(frame, 2, frame.length - 3) !== frame[frame.length - 3]) {
      this.onBadChecksum()
      return null
    }
    return parseOtaMessage(frame)
  }

  /** Gives up the unfinished frame at the front: the buffer restarts at the next header. */
  private resync(): void {
    const next = indexOfPair(this.buffer, FRAME_HEADER, 1)
    if (next >= 0) {
      this.buffer = this.buffer.slice(next)
    } else {
      const last = this.buffer[this.buffer.length - 1]
      this.buffer = last === FRAME_HEADER[0] ? this.buffer.slice(-1) : new Uint8Array(0)
    }
  }
}
