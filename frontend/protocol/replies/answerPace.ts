// How late the device answers, and so how long each try waits. A try waits its own limit,
// computed from the link and the kind of request; a device that is busy, sleepy or behind a slow
// radio can take longer, and every try sent before its answer only adds one more answer that it
// must work through first. So the queue follows the round trip that the order of the answers
// gives (replies/sentTries.ts), as a transport's retransmission timer does:
// - where the device was seen answering later than the limits, a request's tries and probes allow
//   that time, so a slow device is asked once and not six times; once one of them has let that
//   time pass without an answer, the rest keep their own limits: the device has lost the frame or
//   gone quiet, and a device gone quiet is told so in bounded time. An answer that shows the
//   device late again gives the rest of the request that time again (commandQueue.ts);
// - where the device has answered, the tries back off one after another, so a device that has
//   just turned slow is still heard, and measured, before the last try ends; a try that backs off
//   further than the device was seen late waits that longer time, also once the lateness passed
//   in silence. Once a request of several tries has gone by without an answer, the device is no
//   longer counted as heard: until it answers again its tries do not back off, so a device that
//   is gone costs the back-off once, and one never heard costs nothing. A request the run may
//   leave unanswered never backs off (an older firmware lacks the record it reads), nor does a
//   kind of request that went unanswered through a whole back-off, until the device answers that
//   kind again: a device deaf to one kind costs its back-off once;
// - while the device is still answering what went before, a try waits its limit and the device's
//   lateness again from each answer (commandQueue.ts): a device still answering is not silent.
// The lateness is the latest seen, halved by each answer in time, so a device whose answers come
// at random keeps its allowance for its slowest, and one that turns quick loses it within a few
// answers. A device gone quiet keeps it, so that it is waited for when it answers again; the
// first answer after the silence then sets it anew. A device that answers within its limits keeps
// their timing exactly.
//
// A frame of a kind that the device also sends on its own (live data, heartbeat and scan reports,
// transmit notices) may be a report rather than the answer it was taken for: what it shows paces
// only the requests that wait for such frames, and it is no sign that the device hears requests.
// A device that stopped hearing but goes on reporting is then told failed as fast as a silent one.
import type { Expectation } from './expectedAnswers'

/** The share of the device's lateness allowed on top of it, for the spread of its answers. */
const LATENESS_ALLOWANCE = 1.25
/** How much longer each try waits than the one before while nothing late has been seen. */
const BACKOFF_FACTOR = 1.4
/** A lateness below this after halving is none: the device answers within its limits again. */
const NEGLIGIBLE_LATENESS_MS = 20

/** What the pace needs to know of a request. */
export interface PacedRequest {
  /** The limit of one try, from the link and the kind of request. */
  limitMs: number
  /** The answers it waits for. */
  expectations: readonly Expectation[]
  /** The run may leave it unanswered. */
  optional: boolean
}

/** How long an answer took, against the limits of the transmission it answers. */
export interface RoundTrip {
  roundTripMs: number
  /** Past this the answer came late. */
  limitMs: number
  /** Within this it came in time; a probe waits longer than its own limit, as long as the try it stands for. */
  inTimeWithinMs: number
  /** Its instruction, where the device also sends such frames on its own. */
  reportKind?: number
}

/** A try's limit, and whether it waits longer than its own limit to back off. */
export interface TryLimit {
  ms: number
  backedOff: boolean
}

/** Whether frames of this instruction, which the device also sends on its own, pace the request: it waits for such frames. */
export function pacedByReports(request: PacedRequest, reportKind: number): boolean {
  return request.expectations.some(({ instruction }) => instruction === reportKind)
}

/** A kind of request, by one of the answers it waits for. */
const kindOf = (expectation: Expectation) => `${expectation.kind}:${expectation.instruction}`

/** The lateness kept after an answer `lateMs` late: the latest seen, or for an answer in time, half the one before. */
function lateness(lateMs: number, beforeMs: number): number {
  if (lateMs > 0) return Math.max(lateMs, beforeMs)
  const halved = beforeMs / 2
  return halved < NEGLIGIBLE_LATENESS_MS ? 0 : halved
}

export class AnswerPace {
  /** How much later than the limit of its transmission the device was seen answering; 0 when in time. */
  private lateByMs = 0
  /** The same, seen in frames of the kinds the device also sends on its own, by their instruction. */
  private readonly lateByReportKind = new Map<number, number>()
  /** Whether the device answered since the session began or since it last went quiet. */
  private heard = false
  /** A request went by without an answer since the lateness was seen: the next answer shows it anew. */
  private quietSinceLastAnswer = false
  /** Kinds of request that went unanswered through a whole back-off. */
  private readonly deafTo = new Set<string>()

  constructor(
    /** The most a try waits beyond its own limit. */
    private readonly maxExtraMs: () => number,
  ) {}

  /** An answer came: its lateness is measured where it shows one. Returns whether it came late. */
  measured({ roundTripMs, limitMs, inTimeWithinMs, reportKind }: RoundTrip): boolean {
    const late = Math.max(0, roundTripMs - limitMs)
    // Between the two limits of a probe the answer shows neither.
    if (late === 0 && roundTripMs > inTimeWithinMs) return false
    if (reportKind !== undefined) {
      this.lateByReportKind.set(reportKind, lateness(late, this.lateByReportKind.get(reportKind) ?? 0))
      return late > 0
    }
    this.lateByMs = this.quietSinceLastAnswer ? late : lateness(late, this.lateByMs)
    this.quietSinceLastAnswer = false
    return late > 0
  }

  /** The device answered a request. */
  deviceHeard(): void {
    this.heard = true
  }

  /** The device answered a request waiting for this answer: that kind of request is heard again. */
  kindAnswered(expectation: Expectation): void {
    this.deafTo.delete(kindOf(expectation))
  }

  /** A request of several tries went by without an answer from the device. */
  wentQuiet(): void {
    this.heard = false
    this.quietSinceLastAnswer = true
  }

  /** The request went unanswered although its tries backed off: its kind no longer does. */
  wentUnanswered(request: PacedRequest): void {
    for (const expectation of request.expectations) this.deafTo.add(kindOf(expectation))
  }

  /** What a try of the request allows beyond its own limit for the device's lateness; 0 for a device in time. */
  allowanceMs(request: PacedRequest): number {
    const reportKinds = request.expectations.map(({ instruction }) => this.lateByReportKind.get(instruction) ?? 0)
    const lateByMs = Math.max(this.lateByMs, ...reportKinds)
    return Math.min(Math.ceil(lateByMs * LATENESS_ALLOWANCE), this.maxExtraMs())
  }

  /**
   * The limit of try `attempt` (from 0) of the request; `allowanceSpent` once the device let a try
   * that allowed its lateness pass without an answer.
   */
  tryLimit(request: PacedRequest, attempt: number, allowanceSpent: boolean): TryLimit {
    const { limitMs } = request
    const allowedMs = limitMs + this.allowanceMs(request)
    const backedOffMs = this.backsOff(request) ? Math.min(Math.ceil(limitMs * BACKOFF_FACTOR ** attempt), limitMs + this.maxExtraMs()) : limitMs
    // Past a lateness spent in silence, a try backs off only where that waits longer than the lateness did.
    if (backedOffMs > allowedMs) return { ms: backedOffMs, backedOff: true }
    return { ms: allowanceSpent ? limitMs : allowedMs, backedOff: false }
  }

  /** Whether the request's tries back off: the device answered, and neither the request nor its kind may go unanswered. */
  private backsOff(request: PacedRequest): boolean {
    return this.heard && !request.optional && !request.expectations.some((expectation) => this.deafTo.has(kindOf(expectation)))
  }

  /** How long a try of the request waits again once the device answered what went before it. */
  stillAnsweringMs(request: PacedRequest): number {
    return request.limitMs + this.allowanceMs(request)
  }

  /** A new session: nothing is known of the device. */
  reset(): void {
    this.lateByMs = 0
    this.lateByReportKind.clear()
    this.heard = false
    this.quietSinceLastAnswer = false
    this.deafTo.clear()
  }
}
