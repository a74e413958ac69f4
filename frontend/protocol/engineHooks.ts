// What the engine hands on to the parts built over it: the link tests, whose state the queue's
// foreground operations and `terminate` must stop, and the device's reports that are not
// parameters (lifecycle counters, channel-scan reports, transmit notices).
import { errorText } from '../shell/utils/errorText'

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

export type DeviceReportKind = 'lifecycle counters' | 'channel scan' | 'lorawan tx notify'

/**
 * Listeners of the raw data of each report kind; the parts built over the engine decode them.
 * A listener that throws is logged and the others still get the report.
 */
export class DeviceReportListeners {
  private readonly listeners = new Map<DeviceReportKind, Set<ReportListener>>()

  constructor(private readonly warn: (text: string) => void) {}

  /** Returns the function that removes the listener. */
  on(kind: DeviceReportKind, listener: ReportListener): () => void {
    let set = this.listeners.get(kind)
    if (set === undefined) {
      set = new Set()
      this.listeners.set(kind, set)
    }
    set.add(listener)
    return () => set.delete(listener)
  }

  emit(kind: DeviceReportKind, data: number[]): void {
    for (const listener of this.listeners.get(kind) ?? []) {
      try {
        listener([...data])
      } catch (error) {
        this.warn(`${kind} listener error: ${errorText(error)}`)
      }
    }
  }
}
