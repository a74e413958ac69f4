// What the serial store keeps of a running channel scan. A device reports results faster than a
// page should redraw, so results are gathered and merged 80 ms after the first unmerged one; only
// the last 96 results stay, and each channel/SF key keeps its latest result and its mean RSSI.
import { reportEndsScan } from '../../protocol/channelScan'

export interface ChannelScanReportLike {
  frameType: 'status' | 'result' | 'round_done' | 'error'
  state?: number
  channel?: number
  sf?: number
  rssiAvg?: number
  error?: number
  [more: string]: unknown
}

export const CHANNEL_SCAN_RESULTS_KEPT = 96
export const CHANNEL_SCAN_FLUSH_MS = 80

export interface ChannelScanView {
  channelScanRunning: boolean
  channelScanStatus: ChannelScanReportLike | null
  channelScanRound: ChannelScanReportLike | null
  channelScanResults: ChannelScanReportLike[]
  channelScanLatest: Record<string, ChannelScanReportLike>
  channelScanHistory: Record<string, ChannelScanReportLike>
  channelScanError: number | null
}

export function emptyChannelScanView(): ChannelScanView {
  return {
    channelScanRunning: false,
    channelScanStatus: null,
    channelScanRound: null,
    channelScanResults: [],
    channelScanLatest: {},
    channelScanHistory: {},
    channelScanError: null,
  }
}

export class ChannelScanBoard {
  private sums = new Map<string, { sum: number; count: number }>()
  private pendingLatest: Record<string, ChannelScanReportLike> = {}
  private pendingHistory: Record<string, ChannelScanReportLike> = {}
  private pendingResults: ChannelScanReportLike[] = []
  private flushTimer: ReturnType<typeof setTimeout> | undefined
  /**
   * Set by a stop the device took: results it measured before the stop may still arrive, and
   * they must not show the scan as running again (which would leave Start disabled).
   */
  private stopped = false

  constructor(
    private readonly view: ChannelScanView,
    private readonly flushMs = CHANNEL_SCAN_FLUSH_MS,
  ) {}

  take(report: ChannelScanReportLike): void {
    const view = this.view
    switch (report.frameType) {
      case 'status':
        view.channelScanStatus = report
        view.channelScanRunning = !reportEndsScan(report)
        if (view.channelScanRunning) this.stopped = false
        return
      case 'round_done':
        view.channelScanRound = report
        return
      case 'error':
        view.channelScanError = report.error ?? null
        view.channelScanRunning = !reportEndsScan(report)
        return
      case 'result':
        if (!this.stopped) view.channelScanRunning = true
        this.gather(report)
    }
  }

  markStarted(): void {
    this.stopped = false
  }

  markStopped(): void {
    this.stopped = true
  }

  private gather(report: ChannelScanReportLike): void {
    const key = `${report.channel}-${report.sf}`
    const rssi = report.rssiAvg ?? 0
    const total = this.sums.get(key) ?? { sum: 0, count: 0 }
    total.sum += rssi
    total.count += 1
    this.sums.set(key, total)
    this.pendingLatest[key] = report
    // Math.round rounds halves upwards: a mean of -85.5 shows as -85.
    this.pendingHistory[key] = { ...report, rssiAvg: Math.round(total.sum / total.count) }
    this.pendingResults.push(report)
    this.flushTimer ??= setTimeout(() => this.flush(), this.flushMs)
  }

  flush(): void {
    clearTimeout(this.flushTimer)
    this.flushTimer = undefined
    const view = this.view
    view.channelScanLatest = { ...view.channelScanLatest, ...this.pendingLatest }
    view.channelScanHistory = { ...view.channelScanHistory, ...this.pendingHistory }
    view.channelScanResults = [...view.channelScanResults, ...this.pendingResults].slice(-CHANNEL_SCAN_RESULTS_KEPT)
    this.pendingLatest = {}
    this.pendingHistory = {}
    this.pendingResults = []
  }

  reset(): void {
    clearTimeout(this.flushTimer)
    this.flushTimer = undefined
    this.sums = new Map()
    this.pendingLatest = {}
    this.pendingHistory = {}
    this.pendingResults = []
    Object.assign(this.view, { ...emptyChannelScanView(), channelScanRunning: this.view.channelScanRunning })
  }
}
