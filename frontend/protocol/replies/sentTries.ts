// The transmissions that the device may still answer. The protocol carries no sequence number,
// so a reply does not say which request it answers; but the device answers in the order it was
// asked. A reply is therefore taken to answer the oldest transmission still waiting for an
// answer of its kind: a late reply to an earlier try, or to an earlier frame, goes to that try
// and never passes for the answer of the request now waiting.
//
// The order also settles what went before: an answer taken for a transmission shows that the
// device has answered that transmission, or one sent after it, so whatever it owed for the
// transmissions sent before it will never come, and they close. Only answers that name their
// request settle: a live report may come unasked at any time, and a refusal that does not say
// what was read may belong to another read. A transmission never answered stays owed, however
// long ago it went out, until such an answer settles it; where its answer could pass for the
// frame about to go out, the queue asks the device first (`inDoubt`, and the queue's probe): a
// short request whose answer nothing owed can be taken for.
//
// The tries of one entry send the same frame, so an answer given to any of them counts for the
// entry; they are in doubt only where the order of the answers matters, the per-channel reads,
// and a piece of such an answer is missing. An earlier entry is another request even when its
// frame was the same (a clear pressed twice): its late answer must not pass for this one's. The
// wake is the exception: any acknowledgement of a wake says the device is awake.
import type { PendingCommand } from '../commandQueue'
import { REPLY_CODE_OK } from '../commands'
import {
  answerFits,
  expectationsOverlap,
  isVagueRefusal,
  isWakeOnly,
  mayHaveComeUnasked,
  saysNothingOfOrder,
  type Answer,
  type Expectation,
} from './expectedAnswers'

/** Whether the command's answer comes in several frames whose order says which is which. */
const ordered = (expectation: Expectation) => expectation.count > 1

export class SentTry {
  /** Answers received per command of the frame. */
  private readonly received: number[]
  /** Per-channel answers gathered whole but not yet applied. */
  private readonly settling = new Set<number>()
  /** Per-channel answers that lost a piece: closed, and never applied. */
  private readonly spoiled = new Set<number>()
  /**
   * Answers that may still be refused: a frame taken for them, or for a piece of a spoiled
   * per-channel answer, may have been a report of the device's own, and the device's answer may
   * yet come as a refusal, which names no instruction and would pass for a later read's. Frames of
   * a spoiled answer may come too; without an owner they are a report, applied only whole.
   */
  private readonly refusable = new Set<number>()
  /** A wake alone: any wake's acknowledgement answers any wake. */
  readonly isWake: boolean
  /** Whether an answer was taken for it: only the first shows how long the device took. */
  private answered = false
  /**
   * Its wait allowed the lateness the device was known for and ended without an answer: the
   * device most likely never heard it, and an answer that comes later belongs to a later try.
   */
  passedItsAllowance = false

  constructor(
    readonly entry: PendingCommand,
    readonly expectations: readonly Expectation[],
    /** Its place in the order of sending. */
    readonly order: number,
    readonly sentAt: number,
    /** A request sent only to learn that the device has answered everything sent before it. */
    readonly probe = false,
  ) {
    this.received = expectations.map(() => 0)
    this.isWake = isWakeOnly(expectations)
  }

  /** Whether answers given to this transmission answer the entry: it is one of the entry's own tries, or both are wakes. */
  answersEntry(entry: PendingCommand): boolean {
    return this.entry === entry || (this.isWake && entry.answers !== undefined && isWakeOnly(entry.answers.expectations))
  }

  isOpen(position: number): boolean {
    return !this.spoiled.has(position) && (this.received[position] as number) < this.expectation(position).count
  }

  /** Whether any command of this transmission still waits for an answer, or for its answer to settle. */
  get waiting(): boolean {
    return this.expectations.some((_, position) => this.isOpen(position) || this.settling.has(position))
  }

  /** Whether a command of this transmission may still be refused (`refusable`). */
  get mayBeRefused(): boolean {
    return this.refusable.size > 0
  }

  /** Whether a command still waiting could take the answer. */
  fits(answer: Answer): boolean {
    return this.positionFor(answer) >= 0
  }

  /** The first command still waiting that the answer can be about; its answer count goes up. `first`: the transmission's first answer. */
  take(answer: Answer): { position: number; occurrence: number; first: boolean } | undefined {
    const position = this.positionFor(answer)
    if (position < 0) return undefined
    const first = !this.answered
    this.answered = true
    if (this.refusable.delete(position)) return { position, occurrence: this.received[position] as number, first }
    const expectation = this.expectation(position)
    const occurrence = this.received[position] as number
    // A refusal is the command's whole answer.
    const refused = answer.kind === 'reply' && answer.code !== REPLY_CODE_OK
    this.received[position] = refused ? expectation.count : occurrence + 1
    const whole = !refused && this.received[position] === expectation.count
    if (whole && ordered(expectation)) this.settling.add(position)
    if (whole && saysNothingOfOrder(answer)) this.refusable.add(position)
    return { position, occurrence, first }
  }

  /** The per-channel answer at `position` was applied whole. */
  settle(position: number): void {
    this.settling.delete(position)
  }

  /** Every per-channel answer not yet applied lost a piece: none of it may be applied. True when one did. */
  spoilOrderedAnswers(): boolean {
    let spoiledAny = false
    this.expectations.forEach((expectation, position) => {
      if (!ordered(expectation)) return
      if (this.isOpen(position) || this.settling.has(position)) {
        this.spoiled.add(position)
        this.refusable.add(position)
        spoiledAny = true
      }
      this.settling.delete(position)
    })
    return spoiledAny
  }

  isSpoiled(position: number): boolean {
    return this.spoiled.has(position)
  }

  /** Whether an answer owed to this transmission could be taken for one of the given commands. */
  owesAnswerLike(expectations: readonly Expectation[]): boolean {
    return this.expectations.some(
      (owed, position) => this.isOpen(position) && expectations.some((other) => expectationsOverlap(owed, other)),
    )
  }

  /**
   * Whether a per-channel answer like one of the given commands' is missing a piece here: the
   * rest may still come, or never, so the next frame of that kind cannot be placed.
   */
  lostOrderLike(expectations: readonly Expectation[]): boolean {
    return this.expectations.some((owed, position) => {
      if (!ordered(owed)) return false
      const broken = this.spoiled.has(position) || (this.isOpen(position) && (this.received[position] as number) > 0)
      return broken && expectations.some((other) => expectationsOverlap(owed, other))
    })
  }

  private positionFor(answer: Answer): number {
    return this.expectations.findIndex((expectation, position) => {
      if (!answerFits(expectation, answer)) return false
      return this.isOpen(position) || (this.refusable.has(position) && answer.kind === 'reply')
    })
  }

  private expectation(position: number): Expectation {
    return this.expectations[position] as Expectation
  }
}

/** Which transmission an answer was taken for, which of its commands, and how many answers that command had before. */
export interface Attribution {
  answer: Answer
  sentTry: SentTry
  position: number
  /** For a per-channel read, the channel. */
  occurrence: number
  /**
   * How long after its send the answer came: for the first answer taken for the transmission in
   * the order the device answers, unless it is a refusal that names no request, counted from the
   * first try of its request that could have taken it and did not let the device's known lateness
   * pass in silence; for a wake's acknowledgement, which any wake takes, only where no other
   * transmission could have taken it.
   */
  roundTripMs?: number
  /**
   * The instruction of a frame that may still have been a report the device sent on its own: it
   * paces only the requests waiting for such frames, and it is no sign that the device hears.
   */
  reportKind?: number
}

export class SentTries {
  private tries: SentTry[] = []
  private sent = 0

  constructor(
    private readonly now: () => number,
    /** Told when a probe got its answer, after the transmissions sent before it were closed. */
    private readonly onProbeAnswered: (probe: SentTry) => void = () => {},
  ) {}

  /** Records a transmission of the entry's frame, whose commands expect these answers. */
  add(entry: PendingCommand, expectations: readonly Expectation[], probe = false): SentTry {
    this.sent += 1
    const sent = new SentTry(entry, expectations, this.sent, this.now(), probe)
    this.tries.push(sent)
    return sent
  }

  /** A transmission that never went out (its send failed) is owed nothing. */
  remove(sent: SentTry): void {
    this.tries = this.tries.filter((other) => other !== sent)
  }

  /** The oldest transmission still waiting for such an answer takes it. */
  attribute(answer: Answer): Attribution | undefined {
    this.prune()
    const sentTry = this.tries.find((candidate) => candidate.fits(answer))
    if (sentTry === undefined) return undefined
    const alone = this.tries.every((other) => other === sentTry || !other.fits(answer))
    // A try that let the device's known lateness pass without an answer was most likely lost: the
    // answer is timed from the first try of its request after it, so that a lost try never makes
    // the device look later than it is.
    const ofItsRequest = this.tries.filter((other) => other.entry === sentTry.entry && other.fits(answer))
    const timedFrom = ofItsRequest.find((other) => !other.passedItsAllowance) ?? ofItsRequest.at(-1)!
    const { first, ...taken } = sentTry.take(answer)!
    if (!saysNothingOfOrder(answer)) this.tries = this.tries.filter((other) => other.order >= sentTry.order)
    if (sentTry.probe && !sentTry.waiting) this.onProbeAnswered(sentTry)
    // Wakes pile up while a device sleeps, and its acknowledgement says nothing of which it heard.
    const timed = sentTry.isWake ? alone : first && !isVagueRefusal(answer)
    return {
      answer,
      sentTry,
      ...taken,
      ...(timed ? { roundTripMs: this.now() - timedFrom.sentAt } : {}),
      ...(mayHaveComeUnasked(answer) ? { reportKind: answer.instruction } : {}),
    }
  }

  /**
   * Whether, before the entry's frame goes out, the device must be asked first: an earlier,
   * different frame is still owed an answer that could be taken for this frame's, or a
   * per-channel answer like this frame's lost a piece.
   */
  inDoubt(entry: PendingCommand, expectations: readonly Expectation[]): boolean {
    this.prune()
    return this.tries.some(
      (sentTry) => sentTry.lostOrderLike(expectations) || (!sentTry.answersEntry(entry) && sentTry.owesAnswerLike(expectations)),
    )
  }

  /** The expectations still owed, for choosing a probe whose answer none of them can take. */
  owedExpectations(): Expectation[] {
    this.prune()
    return this.tries.flatMap((sentTry) => sentTry.expectations.filter((_, position) => sentTry.isOpen(position)))
  }

  /** A frame failed its check: the per-channel answers being gathered lost a piece. Returns the transmissions that lost one. */
  spoilOrderedAnswers(): SentTry[] {
    return this.tries.filter((sentTry) => sentTry.spoilOrderedAnswers())
  }

  clear(): void {
    this.tries = []
  }

  private prune(): void {
    this.tries = this.tries.filter((sentTry) => sentTry.waiting || sentTry.mayBeRefused || sentTry.lostOrderLike(sentTry.expectations))
  }
}
