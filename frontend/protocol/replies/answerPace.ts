// How late the device answers, and so how long each try waits. A try waits its own limit,
// computed from the link and the kind of request; a device that is busy, sleepy or behind a slow
// radio can take longer, and every try sent before its answer only adds one more answer that it
// must work through first. So the queue follows the round trip that the order of the answers
// gives (replies/sentTries.ts), as a transport's retransmission timer does:
// - where the device was seen answering later than the limits, a request's tries and probes allow
//   that time, so a slow device is asked once and not six times; once one of them has let that
//   time pass without a sound from the device, the rest keep their own limits: the device has
//   lost the frame or gone quiet, and a device gone quiet is told so in bounded time;
// - where the device has been heard and nothing late was seen, the tries back off one after
//   another, so a device that has just turned slow is still heard, and measured, before the last
//   try ends. Once a request of several tries has gone by without a sound from the device, nothing
//   is known of it any more: until it is heard again its tries keep their own limits, so a device
//   that is gone costs the back-off once, and one never heard costs nothing;
// - while the device is still answering what went before, a try waits its limit and the device's
//   lateness again from each answer (commandQueue.ts): a device still answering is not silent.
// The lateness is the latest seen, halved by each answer in time, so a device whose answers come
// at random keeps its allowance for its slowest, and one that turns quick loses it within a few
// answers. A device that answers within its limits keeps their timing exactly.

/** The share of the device's lateness allowed on top of it, for the spread of its answers. */
const LATENESS_ALLOWANCE = 1.25
/** How much longer each try waits than the one before while nothing late has been seen. */
const BACKOFF_FACTOR = 1.4
/** A lateness below this after halving is none: the device answers within its limits again. */
const NEGLIGIBLE_LATENESS_MS = 20

export class AnswerPace {
  /** How much later than the limit of its transmission the device was seen answering; 0 when in time. */
  private lateByMs = 0
  /** Whether the device was heard since the session began or since it last went quiet. */
  private heard = false

  constructor(
    /** The most a try waits beyond its own limit. */
    private readonly maxExtraMs: () => number,
  ) {}

  /** An answer came `roundTripMs` after its transmission, whose own limit was `limitMs`. */
  measured(roundTripMs: number, limitMs: number): void {
    this.heard = true
    const late = Math.max(0, roundTripMs - limitMs)
    const halved = this.lateByMs / 2
    this.lateByMs = Math.max(late, halved < NEGLIGIBLE_LATENESS_MS ? 0 : halved)
  }

  /** The device sent something. */
  deviceHeard(): void {
    this.heard = true
  }

  /** A request went by without a sound from the device: what was known of its pace no longer holds. */
  wentQuiet(): void {
    this.heard = false
    this.lateByMs = 0
  }

  /** Whether the device was seen answering later than its limits. */
  get seenLate(): boolean {
    return this.lateByMs > 0
  }

  /** What a try allows beyond its own limit for the device's lateness. */
  allowanceMs(): number {
    return Math.min(Math.ceil(this.lateByMs * LATENESS_ALLOWANCE), this.maxExtraMs())
  }

  /**
   * The limit of try `attempt` (from 0) of a request whose own limit is `limitMs`;
   * `lateAllowanceSpent` once the device let a try that allowed its lateness pass in silence.
   */
  tryLimitMs(limitMs: number, attempt: number, lateAllowanceSpent: boolean): number {
    if (this.seenLate) return lateAllowanceSpent ? limitMs : limitMs + this.allowanceMs()
    if (!this.heard) return limitMs
    const backedOff = Math.ceil(limitMs * BACKOFF_FACTOR ** attempt)
    return Math.min(backedOff, limitMs + this.maxExtraMs())
  }

  /** How long a try waits again once the device answered what went before it. */
  stillAnsweringMs(limitMs: number): number {
    return limitMs + this.allowanceMs()
  }

  /** A new session: nothing is known of the device. */
  reset(): void {
    this.wentQuiet()
  }
}
