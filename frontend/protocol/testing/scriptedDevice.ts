// A device behind the mock transport for engine tests: it records every frame the engine sends
// and answers through a script of its own, after a delay on the (fake) timers, whole or in pieces
// as a slow link hands them over. It builds its frames by hand rather than with the engine's
// codec, so a symmetric mistake shows.
import type { TransportKind } from '../deviceTransport'
import { MockTransport } from '../mockTransport'

export type DeviceScript = (request: number[], sendCount: number) => number[][] | undefined

/** A device frame, written out independently of the engine's builder. */
export function deviceFrame(instruction: number, data: number[] = []): number[] {
  const check = data.reduce((xor, byte) => xor ^ byte, instruction)
  return [0xce, 0xde, instruction, ...data, check, 0xec, 0xed]
}

export const WAKE_REQUEST = [0xce, 0xde, 0x02, 0x00, 0x00, 0x02, 0xec, 0xed]
export const isWakeRequest = (request: readonly number[]) => request.length === WAKE_REQUEST.length && request.every((byte, n) => byte === WAKE_REQUEST[n])
/** `Reply` [0, 0]: the wake taken. */
export const wakeAcknowledged = () => [deviceFrame(0x01, [0, 0])]

/** The script, on a device that also acknowledges a wake at once, as every device does. */
export function answeringWake(script: DeviceScript): DeviceScript {
  return (request, sendCount) => (isWakeRequest(request) ? wakeAcknowledged() : script(request, sendCount))
}

/** The chunks of each handover: every frame at once, or the replies' bytes cut into `pieces` parts. */
function handedOver(replies: number[][], pieces: number): number[][][] {
  if (pieces <= 1) return [replies]
  const bytes = replies.flat()
  const size = Math.ceil(bytes.length / pieces)
  return Array.from({ length: Math.ceil(bytes.length / size) }, (_, n) => [bytes.slice(n * size, (n + 1) * size)])
}

export class ScriptedDevice extends MockTransport {
  transportKind?: TransportKind
  currentBaudRate?: number
  readonly sent: number[][] = []
  /** Replies are handed over this long after the request. */
  replyDelayMs = 5
  /** The delay of each request's replies, by the request's number (1 for the first); replies still leave in order. */
  replyDelayOf: (sendCount: number) => number = () => this.replyDelayMs
  /** When the replies given so far have all left: a later request's replies never overtake them. */
  private lineFreeAt = 0
  /** Each request's replies reach the engine in this many pieces of their bytes, `pieceGapMs` apart; 1 hands every frame over whole. */
  replyPieces = 1
  pieceGapMs = 0
  /** When above 0, the frames of each answer reach the engine one by one, whole, this long apart. */
  framePauseMs = 0
  /** The first this many requests reach a device asleep, which does not hear them. */
  sleepsThroughRequests = 0
  /** When set, a send fails with this text. */
  failSends: string | null = null
  /** How long a send takes to complete or fail; the device may answer before it has. */
  sendMs = 0

  constructor(public script: DeviceScript = () => undefined) {
    super()
  }

  override async send(bytes: Uint8Array): Promise<void> {
    const failure = this.failSends
    if (failure === null) this.deliverRequest(Array.from(bytes))
    if (this.sendMs > 0) await new Promise((resolve) => setTimeout(resolve, this.sendMs))
    if (failure !== null) throw failure
  }

  private deliverRequest(request: number[]): void {
    this.sent.push(request)
    if (this.sent.length <= this.sleepsThroughRequests) return
    const replies = this.script(request, this.sent.length)
    if (replies === undefined) return
    const now = Date.now()
    const at = Math.max(now + this.replyDelayOf(this.sent.length), this.lineFreeAt)
    const byFrame = this.framePauseMs > 0
    const handovers = byFrame ? replies.map((frame) => [frame]) : handedOver(replies, this.replyPieces)
    const gapMs = byFrame ? this.framePauseMs : this.pieceGapMs
    this.lineFreeAt = at + (handovers.length - 1) * gapMs
    handovers.forEach((chunks, n) =>
      setTimeout(() => {
        for (const chunk of chunks) this.emitRx(chunk)
      }, at - now + n * gapMs),
    )
  }

  /** The instruction bytes of the frames sent so far. */
  sentInstructions(): number[] {
    return this.sent.map((frame) => frame[2] as number)
  }
}
