// The per-channel answers of a device with several sensor channels. The device answers a
// per-channel read with one frame per channel, back to back in channel order, and the frames
// carry no channel: a frame's channel is only its place in that burst. So a burst is applied
// only whole, never a piece of it:
// - a burst is the frames of one per-channel instruction that follow each other with no other
//   frame between them, each within the time a frame takes on the link and
//   `channelBurstSettleMs` of the one before (while bytes keep arriving, a frame is on its way);
//   it holds one frame per channel before it is applied;
// - while the try that asked for the answer still waits and the burst is short of channels, the
//   next frame may take `channelAnswerPauseMs` instead: a device may measure and send channel by
//   channel, and a radio link may hand over one frame per connection event. The try counts the
//   frames of its answer; frames no waiting try asked for keep the short bound, and a whole burst
//   is applied as soon as the short bound has passed;
// - it is over once another frame arrives, or once no further frame has followed within that
//   bound. Whole, it is applied; short, none of it is, and the transmission it answered never
//   gets that answer, so two lone report frames seconds apart are never joined;
// - a further frame of its instruction that nothing waits for (a report of the device's own just
//   before or after the answer) makes a whole burst ambiguous, and none of it is applied, nor any
//   frame that still follows it within the bound: their places are lost with it;
// - a frame that fails its check was a piece of some answer: the burst being gathered is dropped
//   and the transmissions still waiting for per-channel answers close those places (sentTries.ts);
// - a burst that answers no transmission is the device's own report: applied the same way, whole
//   or not at all;
// - inside one checked `Batch` reply the records need no timing: the records of each instruction
//   are one answer, a record's channel its count among them, in whatever order they stand.
// A lost, damaged or extra frame therefore costs the one answer it belongs to; the next whole
// answer lands on its channels again. Its transmission is told at once that its answer is lost.
import type { ProtocolClock, TimerHandle } from '../clock'
import { receivedCommandLabel } from '../commandLabels'
import { FRAME_OVERHEAD } from '../frameCodec'
import type { ProtocolLogger } from '../protocolLogger'
import type { CommandData } from '../records'
import type { Attribution } from './sentTries'
import { formatHexForLog } from '../textBytes'

export interface ChannelBurstHost {
  clock: ProtocolClock
  log: ProtocolLogger
  /**
   * How long after a frame of this many bytes the next frame of its burst may still come; longer
   * while the burst is `awaited`: short of channels, and asked for by a try that still waits.
   */
  boundMs(frameBytes: number, awaited: boolean): number
  /** Whether the try that the answer was given to still waits for it. */
  tryWaits(owner: Attribution): boolean
  /** The sensor channels of the device type a per-channel frame names. */
  channelCount(frame: CommandData): number
  /** Applies a whole burst, frame n as channel n; `owner` is the transmission it answered, if any. */
  apply(frames: readonly CommandData[], owner: Attribution | undefined): void
  /** The answer the transmission was owed came but cannot be placed. */
  answerLost(owner: Attribution): void
}

/** A per-channel frame and the transmission it was given to, if any. */
export interface ChannelFrame {
  frame: CommandData
  owner: Attribution | undefined
}

interface Burst {
  /** One per-channel instruction of one device type, the first frame's. */
  frames: CommandData[]
  /** The transmission and command the burst answers; none for a report of the device's own. */
  owner: Attribution | undefined
  timer: TimerHandle | null
  /** The bytes of its last frame, for how long the next may take. */
  lastFrameBytes: number
  /** More frames came than there are channels: none of them can be placed. */
  ambiguous: boolean
  /** The bytes of a further frame have come to its end, and it has not checked yet: no pause is awaited. */
  nextFrameEnded: boolean
}

const sameOwner = (left: Attribution | undefined, right: Attribution | undefined) =>
  left === undefined ? right === undefined : left.sentTry === right?.sentTry && left.position === right.position

export class ChannelBursts {
  private burst: Burst | null = null

  constructor(private readonly host: ChannelBurstHost) {}

  /** Takes a per-channel frame; `owner` is the transmission it was given to, if any. */
  receive(frame: CommandData, owner: Attribution | undefined): void {
    const burst = this.burst
    const first = burst?.frames[0]
    if (burst !== null && first?.instr === frame.instr && first.data[0] === frame.data[0]) {
      if (owner === undefined && this.isWhole(burst)) {
        if (!burst.ambiguous) this.becameAmbiguous(burst)
        this.add(burst, frame)
        return
      }
      if (sameOwner(owner, burst.owner)) {
        this.add(burst, frame)
        return
      }
    }
    this.end()
    const started: Burst = { frames: [], owner, timer: null, lastFrameBytes: 0, ambiguous: false, nextFrameEnded: false }
    this.burst = started
    this.add(started, frame)
  }

  /** The per-channel records of one checked `Batch` reply, in their order: each instruction's records are applied as one answer. */
  receiveReply(records: readonly ChannelFrame[]): void {
    this.end()
    const answers = new Map<string, ChannelFrame[]>()
    for (const record of records) {
      const key = `${record.frame.instr}:${record.frame.data[0]}`
      answers.set(key, [...(answers.get(key) ?? []), record])
    }
    for (const answer of answers.values()) {
      const owner = answer[0]!.owner
      this.burst = { frames: answer.map(({ frame }) => frame), owner, timer: null, lastFrameBytes: 0, ambiguous: false, nextFrameEnded: false }
      if (answer.every((record) => sameOwner(record.owner, owner))) this.end()
      else this.drop(`[通道回复多余] RX=${receivedCommandLabel(answer[0]!.frame.instr)} 批量回复中的记录分属不同请求，无法确定通道，整组已忽略`)
    }
  }

  /** A frame of something else arrived: the burst being gathered is over. */
  otherFrame(): void {
    this.end()
  }

  /**
   * Bytes arrived: a frame may be on its way, so the burst being gathered waits its bound again;
   * `frameEnded` when they reach the end of a frame that did not check (yet), which has then come.
   */
  bytesArriving(frameEnded: boolean): void {
    const burst = this.burst
    if (burst === null) return
    burst.nextFrameEnded = frameEnded
    this.arm(burst)
  }

  /** Whether a per-channel answer that a waiting try asked for is being gathered and still short of channels. */
  gatheringAwaitedAnswer(): boolean {
    const burst = this.burst
    return burst !== null && this.awaited(burst)
  }

  /** A frame failed its check: the burst being gathered lost a piece. */
  damaged(): void {
    if (this.burst !== null) this.drop('[通道回复受损] 一帧校验失败，正在接收的分通道回复整组已忽略')
  }

  clear(): void {
    this.discard()
  }

  /** The burst's answer is lost at once: its transmission need not wait for the burst to end. */
  private becameAmbiguous(burst: Burst): void {
    burst.ambiguous = true
    if (burst.owner === undefined) return
    burst.owner.sentTry.spoilOrderedAnswers()
    this.host.answerLost(burst.owner)
  }

  private add(burst: Burst, frame: CommandData): void {
    burst.frames.push(frame)
    burst.lastFrameBytes = FRAME_OVERHEAD + frame.data.length
    burst.nextFrameEnded = false
    this.arm(burst)
  }

  private arm(burst: Burst): void {
    if (burst.timer !== null) this.host.clock.clearTimeout(burst.timer)
    burst.timer = this.host.clock.setTimeout(() => this.end(), this.host.boundMs(burst.lastFrameBytes, this.awaited(burst)))
  }

  private awaited(burst: Burst): boolean {
    if (burst.owner === undefined || burst.ambiguous || burst.nextFrameEnded || this.isWhole(burst)) return false
    return this.host.tryWaits(burst.owner)
  }

  private channelsOf(burst: Burst): number {
    return this.host.channelCount(burst.frames[0] as CommandData)
  }

  private isWhole(burst: Burst): boolean {
    return burst.frames.length >= this.channelsOf(burst)
  }

  /** Applies the burst when whole; any other is dropped, and the answer it began is lost. */
  private end(): void {
    const burst = this.burst
    if (burst === null) return
    const channels = this.channelsOf(burst)
    if (burst.frames.length === channels && !burst.ambiguous && !burst.owner?.sentTry.isSpoiled(burst.owner.position)) {
      this.discard()
      this.host.apply(burst.frames, burst.owner)
      return
    }
    const first = burst.frames[0] as CommandData
    const count = `RX=${receivedCommandLabel(first.instr)} 共 ${burst.frames.length} 帧`
    const data = `DATA=[${formatHexForLog(first.data)}]`
    if (burst.frames.length > channels) {
      this.drop(`[通道回复多余] ${count}，多于通道数，无法确定通道，整组已忽略 ${data}`)
      return
    }
    const about = `${count}，少于通道数，无法确定通道，已忽略 ${data}`
    this.drop(burst.owner === undefined ? `[通道未知] ${about}` : `[分通道回复不全] ${about}`)
  }

  private drop(text: string): void {
    const owner = this.discard()?.owner
    this.host.log.warn(text)
    if (owner === undefined) return
    owner.sentTry.spoilOrderedAnswers()
    this.host.answerLost(owner)
  }

  private discard(): Burst | null {
    const burst = this.burst
    this.burst = null
    if (burst?.timer !== null && burst?.timer !== undefined) this.host.clock.clearTimeout(burst.timer)
    return burst
  }
}
