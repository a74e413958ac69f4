// Every wait of the engine, named, with its default. Tests shorten them instead of waiting.

export interface ProtocolTiming {
  /** Pause before a run's first send. */
  queueStartPauseMs: number
  /** Pause between two entries of a run. */
  entryGapMs: number
  /** How often `wait_for_idle` looks. */
  idlePollMs: number
  /** Time limit of an entry that gives none. */
  defaultTimeoutMs: number
  /** How long a foreground operation waits for a running queue before forcing it empty. */
  foregroundIdleMs: number
  /** The further wait after forcing the queue empty. */
  forcedIdleMs: number
  /** Pause after the queue is idle, before a foreground operation sends. */
  foregroundDrainMs: number
  /** How long restart and reset wait for the queue to stop. */
  restartIdleMs: number
  /** Heartbeat period until the store sets the type's own. */
  initialHeartbeatMs: number
  /** How long the link-lost notice stays. */
  linkLostNoticeMs: number
  /** How long the notice of a silent device stays. */
  heartbeatStopNoticeMs: number
  /** The most a try waits beyond its own limit for a device that was seen answering later than its limits. */
  slowAnswerMaxExtraMs: number
  /**
   * How long after a whole per-channel answer a further frame of its instruction still makes it
   * ambiguous, beyond the time that frame takes on the link.
   */
  channelBurstSettleMs: number
  /**
   * How long the frames of a per-channel answer may pause between one another, beyond the time a
   * frame takes on the link, while the try that asked for the answer still waits for it.
   */
  channelAnswerPauseMs: number
}

export const DEFAULT_PROTOCOL_TIMING: Readonly<ProtocolTiming> = {
  queueStartPauseMs: 50,
  entryGapMs: 10,
  idlePollMs: 10,
  defaultTimeoutMs: 300,
  foregroundIdleMs: 2400,
  forcedIdleMs: 300,
  foregroundDrainMs: 180,
  restartIdleMs: 400,
  initialHeartbeatMs: 20000,
  linkLostNoticeMs: 2000,
  heartbeatStopNoticeMs: 3000,
  slowAnswerMaxExtraMs: 10000,
  channelBurstSettleMs: 60,
  channelAnswerPauseMs: 1000,
}
