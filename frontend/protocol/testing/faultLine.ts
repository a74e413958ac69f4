// The link between the engine and a fault-run device, on the run's clock. Each operation comes
// with a plan: which of its sends meets which fault. The line then loses the request or the
// answer, damages one frame of the answer, puts a cut-off frame start before one, hands the
// answer over late (past the request's time limit, within the late-reply window) or in pieces
// over time, lets the device send a report of its own first (or right after), or lets it answer
// busy. Answers leave in the order the requests were heard: a late answer holds back the ones
// after it.
import { CHANNEL_SCAN_COMMAND, Command } from '../commands'
import { MockTransport } from '../mockTransport'
import type { SeededRandom } from './seededRandom'
import { parseFrame, type StateDevice } from './stateDevice'
import type { SteppingClock } from './steppingClock'

/** The faults a send can meet; `refused` is the device refusing one field for a whole save. */
export const FAULT_KINDS = ['late', 'requestLost', 'answerLost', 'damaged', 'cutStart', 'split', 'unasked', 'busy', 'refused'] as const
export type FaultKind = (typeof FAULT_KINDS)[number]
export type SendFault = Exclude<FaultKind, 'refused'>
export const SEND_FAULTS: readonly SendFault[] = FAULT_KINDS.filter((kind): kind is SendFault => kind !== 'refused')

export interface PlayedFault {
  kind: FaultKind
  text: string
}

/** The longest time limit of each kind of request: a late answer comes after it. */
const SENSOR_READ_LIMIT_MS = 4000
const COUNTER_AND_SCAN_LIMIT_MS = 2500
const OTHER_LIMIT_MS = 1800

const hex = (code: number) => `0x${code.toString(16).padStart(2, '0')}`

/** What a request asks, for the record of a fault: "read 0x54[0]", "set 0x44", "batch of 40 bytes from 0x51". */
export function describeRequest(request: readonly number[]): string {
  const parsed = parseFrame(request)
  if (parsed === undefined) return 'no frame'
  const { instr, data } = parsed
  if (instr === Command.WakeOrGetConfig) return `read ${hex(data[0] ?? 0)}[${data[1] ?? 0}]`
  if (instr === CHANNEL_SCAN_COMMAND) return `scan action ${data[0]}`
  if (instr !== Command.Batch) return `set ${hex(instr)}`
  return `batch of ${data[0]} bytes from ${hex(data[1] ?? 0)}${data[1] === Command.WakeOrGetConfig ? ` ${hex(data[2] ?? 0)}` : ''}`
}

export class FaultLine extends MockTransport {
  readonly transportKind = 'serial' as const
  readonly currentBaudRate = 115200
  /** Sends of the current operation that meet a fault, by their number from 0. */
  private plan = new Map<number, SendFault>()
  private sends = 0
  /** The faults played since the operation began. */
  played: PlayedFault[] = []
  /** The intact frames handed to the engine since the operation began. */
  emitted: number[][] = []
  /** While set, the line plays no fault (the scan stop, which the run does not judge). */
  unfaulted = false
  /** When the answers given so far have all left. */
  private lineFreeAt = 0

  constructor(
    private readonly clock: SteppingClock,
    private readonly device: StateDevice,
    private readonly random: SeededRandom,
  ) {
    super()
  }

  beginOperation(plan: Map<number, SendFault>): void {
    this.plan = plan
    this.sends = 0
    this.played = []
    this.emitted = []
  }

  /** Records a fault the run played itself (a refusal). */
  note(kind: FaultKind, text: string): void {
    this.played.push({ kind, text })
  }

  override async send(bytes: Uint8Array): Promise<void> {
    const request = Array.from(bytes)
    const send = this.sends
    this.sends += 1
    const fault = this.unfaulted ? undefined : this.plan.get(send)
    const what = `send ${send} (${describeRequest(request)})`
    if (fault === 'requestLost') {
      this.note(fault, `${what}: not heard`)
      return
    }
    const frames = fault === 'busy' ? this.device.busy(request) : this.device.hear(request)
    if (frames.length === 0) return
    if (fault === 'busy') this.note(fault, `${what}: answered busy`)
    this.answer(request, frames, fault === 'busy' ? undefined : fault, what)
  }

  /** A frame of the device's own, sent `afterMs` from now or once the line is free; when it leaves. */
  sendUnasked(frame: number[], afterMs: number): number {
    const at = Math.max(this.clock.now() + afterMs, this.lineFreeAt)
    this.lineFreeAt = at
    this.emitAt(at, frame, [frame])
    return at
  }

  private answer(request: number[], frames: number[][], fault: SendFault | undefined, what: string): void {
    const now = this.clock.now()
    let at = Math.max(now + this.random.int(2, 25), this.lineFreeAt)
    if (fault === 'late') {
      const limit = this.limitOf(request)
      at = Math.max(now + limit + this.random.int(100, 2000), this.lineFreeAt)
      this.note(fault, `${what}: answered ${at - now} ms later, past its ${limit} ms`)
    }
    if (fault === 'answerLost') {
      this.lineFreeAt = at
      this.note(fault, `${what}: answer of ${frames.length} frame(s) lost`)
      return
    }
    // Mostly before the answer; now and then right behind it.
    const reportAfter = fault === 'unasked' && this.random.int(0, 2) === 0
    if (fault === 'unasked' && !reportAfter) at = this.unasked(at, what, 'before') + this.random.int(1, 30)
    const intact = [...frames]
    const stream = [...frames]
    if (fault === 'damaged') {
      const index = this.random.int(0, frames.length - 1)
      const damaged = [...frames[index]!]
      damaged[damaged.length - 3] = (damaged[damaged.length - 3]! ^ 0x5a) & 0xff
      stream[index] = damaged
      intact.splice(index, 1)
      this.note(fault, `${what}: frame ${index + 1} of ${frames.length} with a wrong check byte`)
    }
    if (fault === 'cutStart') {
      const index = this.random.int(0, frames.length - 1)
      const junk = this.cutFrameStart(frames[index]![2]!, stream.slice(index).flat())
      if (junk !== undefined) {
        stream.splice(index, 0, junk)
        this.note(fault, `${what}: a cut-off frame start before frame ${index + 1} of ${frames.length}`)
      }
    }
    const bytes = stream.flat()
    if (fault === 'split') {
      const cuts = [...new Set(Array.from({ length: this.random.int(1, 3) }, () => this.random.int(1, bytes.length - 1)))].sort((a, b) => a - b)
      const pieces = [0, ...cuts].map((from, n) => bytes.slice(from, [...cuts, bytes.length][n]))
      for (const [n, piece] of pieces.entries()) {
        if (n > 0) at += this.random.int(1, 40)
        this.emitAt(at, piece, n === pieces.length - 1 ? intact : [])
      }
      this.note(fault, `${what}: answer in ${pieces.length} pieces over time`)
    } else {
      this.emitAt(at, bytes, intact)
    }
    if (reportAfter) at = this.unasked(at + this.random.int(1, 30), what, 'after')
    this.lineFreeAt = at
  }

  /**
   * The start of a frame of the instruction, cut off, to stand before `following`. Its bytes are
   * chosen so that no stretch from it to a later trailer passes the check byte: the XOR check
   * would let one in 256 such stretches through, and the run asks whether the good frames behind
   * it are lost, not how weak the check is. Undefined when no such start is found.
   */
  private cutFrameStart(instruction: number, following: readonly number[]): number[] | undefined {
    for (let attempt = 0; attempt < 20; attempt += 1) {
      const junk = [0xce, 0xde, instruction, ...Array.from({ length: this.random.int(0, 3) }, () => this.random.int(0x20, 0x7e))]
      const stream = [...junk, ...following]
      const passes = stream.some((byte, end) => byte === 0xed && stream[end - 1] === 0xec && parseFrame(stream.slice(0, end + 1)) !== undefined)
      if (!passes) return junk
    }
    return undefined
  }

  /** The device sends a report of its own at `at`, before or after the answer; returns when it has left. */
  private unasked(at: number, what: string, where: 'before' | 'after'): number {
    const { channels } = this.device.kind
    const choice = this.random.int(0, 2)
    let report: number[][]
    let text: string
    if (choice === 0) {
      report = [this.device.txNotice()]
      text = 'an uplink notice'
    } else if (channels === 0) {
      report = [this.device.heartReport()]
      text = 'a heartbeat report'
    } else if (choice === 1 || channels === 1) {
      report = this.device.sensorReport()
      text = `a live report of all ${channels} channel(s)`
    } else {
      const channel = this.random.int(0, channels - 1)
      report = [this.device.sensorFrame(channel)]
      text = `one live-report frame, of channel ${channel}`
    }
    this.emitAt(at, report.flat(), report)
    this.note('unasked', `${what}: ${text} ${where} the answer`)
    return at
  }

  private limitOf(request: readonly number[]): number {
    const parsed = parseFrame(request)
    if (parsed?.instr === CHANNEL_SCAN_COMMAND) return COUNTER_AND_SCAN_LIMIT_MS
    if (parsed?.instr !== Command.WakeOrGetConfig) return OTHER_LIMIT_MS
    if (parsed.data[0] === CHANNEL_SCAN_COMMAND) return COUNTER_AND_SCAN_LIMIT_MS
    if (parsed.data[0] === Command.SensorData) return SENSOR_READ_LIMIT_MS
    return OTHER_LIMIT_MS
  }

  private emitAt(at: number, bytes: number[], intact: number[][]): void {
    this.clock.setTimeout(() => {
      this.emitted.push(...intact)
      this.emitRx(bytes)
    }, at - this.clock.now())
  }
}
