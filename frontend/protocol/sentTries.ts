// The transmissions that the device may still answer. The protocol carries no sequence number,
// so a reply does not say which request it answers; but the device answers in the order it was
// asked. A reply is therefore taken to answer the oldest transmission still waiting for an
// answer of its kind: a late reply to an earlier try, or to an earlier frame, goes to that try
// and never passes for the answer of the request now waiting. A transmission waits until it got
// every answer, or until its time limit and the late-reply window after it have passed.
//
// The guess fails only where the device lost a request: its answer is then owed forever, and
// the next reply of that kind would be taken for it. So before a frame goes out whose answers
// could be taken for those of an earlier, different frame still owed answers, the queue lets
// that frame's late replies arrive or its window pass (`blockedUntil`). A wrong guess then
// costs a try, never a false result. Identical frames (a heartbeat after a heartbeat) are
// answered alike: an answer given to one counts for the other, and they need no such wait.
import type { PendingCommand } from './commandQueue'
import { REPLY_CODE_OK } from './commands'
import { answerFits, expectationsOverlap, type Answer, type Expectation } from './expectedAnswers'

const sameBytes = (left: readonly number[], right: readonly number[]) =>
  left.length === right.length && left.every((byte, index) => byte === right[index])

export class SentTry {
  /** Answers received per command of the frame. */
  private readonly received: number[]

  constructor(
    readonly entry: PendingCommand,
    readonly expectations: readonly Expectation[],
    readonly expiresAt: number,
  ) {
    this.received = expectations.map(() => 0)
  }

  /**
   * Whether answers given to this transmission answer the entry: its own, or those of the same
   * frame sent by an earlier entry, which the device answers alike.
   */
  answersEntry(entry: PendingCommand): boolean {
    return this.entry === entry || sameBytes(this.entry.buff, entry.buff)
  }

  isOpen(position: number): boolean {
    return (this.received[position] as number) < (this.expectations[position] as Expectation).count
  }

  /** Whether any command of this transmission still waits for an answer. */
  get waiting(): boolean {
    return this.expectations.some((_, position) => this.isOpen(position))
  }

  /** The first command still waiting that the answer can be about; its answer count goes up. */
  take(answer: Answer): { position: number; occurrence: number } | undefined {
    const position = this.expectations.findIndex((expectation, index) => this.isOpen(index) && answerFits(expectation, answer))
    if (position < 0) return undefined
    const occurrence = this.received[position] as number
    // A refusal is the command's whole answer.
    this.received[position] = answer.kind === 'reply' && answer.code !== REPLY_CODE_OK ? (this.expectations[position] as Expectation).count : occurrence + 1
    return { position, occurrence }
  }

  /** Whether an answer owed to this transmission could be taken for one of the given commands. */
  owesAnswerLike(expectations: readonly Expectation[]): boolean {
    return this.expectations.some(
      (owed, position) => this.isOpen(position) && expectations.some((other) => expectationsOverlap(owed, other)),
    )
  }
}

/** Which transmission an answer was taken for, which of its commands, and how many answers that command had before. */
export interface Attribution {
  answer: Answer
  sentTry: SentTry
  position: number
  /** For a per-channel read, the channel. */
  occurrence: number
}

export class SentTries {
  private tries: SentTry[] = []

  constructor(
    private readonly now: () => number,
    /** How long after its time limit a transmission may still be answered. */
    private readonly lateReplyWindowMs: () => number,
  ) {}

  /** Records a transmission of the entry's frame, whose commands expect these answers. */
  add(entry: PendingCommand, expectations: readonly Expectation[]): SentTry {
    const sent = new SentTry(entry, expectations, this.now() + entry.timeout_ms + this.lateReplyWindowMs())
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
    for (const sentTry of this.tries) {
      const taken = sentTry.take(answer)
      if (taken !== undefined) return { answer, sentTry, ...taken }
    }
    return undefined
  }

  /**
   * Until when the entry must wait before its first send: the latest end of the windows of the
   * earlier, different frames that are still owed an answer the entry's answers could be taken
   * for; none when nothing is in the way.
   */
  blockedUntil(entry: PendingCommand, expectations: readonly Expectation[]): number | undefined {
    this.prune()
    let until: number | undefined
    for (const sentTry of this.tries) {
      if (sentTry.answersEntry(entry) || !sentTry.owesAnswerLike(expectations)) continue
      until = Math.max(until ?? 0, sentTry.expiresAt)
    }
    return until
  }

  clear(): void {
    this.tries = []
  }

  private prune(): void {
    const now = this.now()
    this.tries = this.tries.filter((sentTry) => sentTry.waiting && sentTry.expiresAt > now)
  }
}
