// A device behind the mock transport for engine tests: it records every frame the engine sends
// and answers through a script of its own, after a delay on the (fake) timers. It builds its
// frames by hand rather than with the engine's codec, so a symmetric mistake shows.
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
    const replies = this.script(request, this.sent.length)
    if (replies === undefined) return
    const now = Date.now()
    const at = Math.max(now + this.replyDelayOf(this.sent.length), this.lineFreeAt)
    this.lineFreeAt = at
    setTimeout(() => {
      for (const reply of replies) this.emitRx(reply)
    }, at - now)
  }

  /** The instruction bytes of the frames sent so far. */
  sentInstructions(): number[] {
    return this.sent.map((frame) => frame[2] as number)
  }
}
