// How late the device answers. A try waits its own limit, computed from the link and the kind of
// request; a device that is busy, sleepy or behind a slow radio can take longer, and then each try
// sent before its answer adds one more answer that it must work through first. So the queue
// follows the round trip it measures, as a transport's retransmission timer does: where the device
// was seen answering later than a try's limit, the next tries allow that time too. It does not
// double the time after each unanswered try, as such a timer would: while the device still
// answers, the wait runs on anyway (commandQueue.ts), and a device that has gone quiet would only
// be called silent much later. A round trip is only measured from an answer that no
// other transmission could have taken, so a late answer to an earlier try never passes for a slow
// answer to a later one. A device that answers within the limits keeps their timing exactly, and
// one that never answered is given no more time than before.

/** The share of the device's lateness allowed on top of it, for the spread of its answers. */
const LATENESS_ALLOWANCE = 1.25

export class AnswerPace {
  /** How much later than the limit of its try the device's last measured answer came; 0 when in time. */
  private lateByMs = 0

  constructor(
    /** The most a try waits beyond its own limit. */
    private readonly maxExtraMs: () => number,
  ) {}

  /** An answer came `roundTripMs` after its transmission, whose own limit was `limitMs`. */
  measured(roundTripMs: number, limitMs: number): void {
    this.lateByMs = Math.max(0, roundTripMs - limitMs)
  }

  /** The limit of a try whose own limit is `limitMs`. */
  limitMs(limitMs: number): number {
    if (this.lateByMs === 0) return limitMs
    return limitMs + Math.min(Math.ceil(this.lateByMs * LATENESS_ALLOWANCE), this.maxExtraMs())
  }

  /** A new session: nothing is known of the device. */
  reset(): void {
    this.lateByMs = 0
  }
}
