// What the engine hands on to the parts built over it: the link tests, whose state the queue's
// foreground operations and `terminate` must stop, and the device's reports that are not
// parameters (lifecycle counters, channel-scan reports, transmit notices).

export type LinkTestKind = 'LoRaWAN' | '脚本/报文'

export interface LinkTestControl {
  /** The kind of the link test running, or null. */
  activeTestKind(): LinkTestKind | null
  /** Stops both link-test timers and marks no test active; `canceled` marks the running test "canceled". */
  stop(canceled: boolean): void
  /** Whether every enabled slot of the script link test has its result. */
  scriptTestFinished(): boolean
  /** A script link-test report has been applied to the tree. */
  onScriptTestReport(): void
}

export type ReportListener = (data: number[]) => void

export class DeviceReportListeners {
  /** 0x85 with the 40 counter bytes. */
  readonly lifecycleCounters = new Set<ReportListener>()
  /** 0x85 with any other length. */
  readonly channelScan = new Set<ReportListener>()
  /** 0x86. */
  readonly txNotify = new Set<ReportListener>()

  emit(listeners: Set<ReportListener>, data: number[]): void {
    for (const listener of listeners) listener(data)
  }
}
