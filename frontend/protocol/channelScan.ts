// The channel scan: the device sweeps a range of channels and spreading factors and reports the
// signal it hears as it goes, until it is told to stop or ends the scan itself. Starting retries
// while the device says it is busy. While a scan runs, from its start until its end (Stop, the
// device's own report that it no longer scans, or the link's loss), the heartbeat is held
// stopped: its polls would go out during the scan. Once it ends, the heartbeat runs again.
//
// A report that ends the scan counts from the moment the start goes out: the device may answer
// the start with a status that it does not scan, or end the scan in the same breath, before the
// start's run is over. Such a start did not start a scan.
//
// Only one start is in flight per engine: a second start while one waits (a double click) sends
// nothing and gets the first one's result. Two starts in flight would each reset the pipeline
// under the other, failing a start whose frame the device already took.
//
// The start goes out only by a run of its own (see ownRun.ts): sent by another run, it would
// start a scan on the device while the technician is told it did not start.
import { errorText } from '../shell/utils/errorText'
import { sleepOn } from './clock'
import { CHANNEL_SCAN_COMMAND, PT_STATE_BUSY } from './commands'
import type { ChannelScanReport } from './deviceReports'
import type { HeartbeatHold } from './heartbeat'
import { runAlone } from './ownRun'
import type { ProtocolManager } from './protocolManager'
import { formatHexForLog } from './textBytes'

export interface ChannelScanRange {
  channelStart: number
  channelEnd: number
  sfStart: number
  sfEnd: number
}

export const DEFAULT_CHANNEL_SCAN_RANGE: Readonly<ChannelScanRange> = { channelStart: 0, channelEnd: 7, sfStart: 7, sfEnd: 12 }

export interface ChannelScanTiming {
  busyRetryDelayMs: number
  busyMaxRetries: number
  replyTimeoutMs: number
  /** The pause after the pipeline reset. */
  settleMs: number
  /** How long a run that outlives the pause may take to end before the start gives up. */
  idleAfterResetMs: number
}

export const DEFAULT_CHANNEL_SCAN_TIMING: Readonly<ChannelScanTiming> = {
  busyRetryDelayMs: 700,
  busyMaxRetries: 8,
  replyTimeoutMs: 2500,
  settleMs: 30,
  idleAfterResetMs: 300,
}

const ScanAction = { start: 1, stop: 2, query: 3 } as const
/** A status report's state while the device scans. */
const SCAN_RUNNING = 1
/** Besides the busy code, a device still finishing a scan answers 1; as an error report, the scan goes on. */
const SCAN_STILL_RUNNING = 1
const STOP_NAME = '频段图谱扫描停止'

/** The members of a report that tell whether the scan goes on. */
export type ScanStateReport = Pick<ChannelScanReport, 'frameType'> & { state?: number; error?: number }

/**
 * Whether a report says the device has ended its scan (a status or error report that is not
 * "running"). The engine's heartbeat hold and the store's running flag both follow it.
 */
export function reportEndsScan(report: ScanStateReport): boolean {
  if (report.frameType === 'status') return report.state !== SCAN_RUNNING
  if (report.frameType === 'error') return report.error !== SCAN_STILL_RUNNING
  return false
}

/** The scan of one engine: its start in flight and the heartbeat hold of the scan that runs. */
export class ChannelScan {
  private pendingStart: Promise<boolean> | null = null
  private runningHold: HeartbeatHold | null = null
  /** While a start is being sent: whether the device said, since the current try went out, that it does not scan. */
  private startEnded: boolean | null = null

  constructor(
    private readonly engine: ProtocolManager,
    private readonly timing: ChannelScanTiming = DEFAULT_CHANNEL_SCAN_TIMING,
  ) {}

  start(range: ChannelScanRange = DEFAULT_CHANNEL_SCAN_RANGE): Promise<boolean> {
    if (this.pendingStart !== null) {
      this.engine.log.info('频段图谱扫描正在启动，本次启动等待其结果')
      return this.pendingStart
    }
    const start = this.runStart(range).finally(() => {
      this.pendingStart = null
    })
    this.pendingStart = start
    return start
  }

  /** Sent straight to the link: the device stops without answering. */
  async stop(): Promise<boolean> {
    const engine = this.engine
    engine.clear_pipeline()
    await sleepOn(engine.clock, this.timing.settleMs)
    const frame = engine.build_frame(CHANNEL_SCAN_COMMAND, [ScanAction.stop])
    engine.log.tx(`发送数据: [${STOP_NAME}] 不等待同步回复`, formatHexForLog(frame), STOP_NAME)
    try {
      await engine.transport.send(Uint8Array.from(frame))
      return true
    } catch (error) {
      engine.log.error(`频段图谱扫描停止发送失败: ${errorText(error)}`)
      return false
    } finally {
      this.ended()
    }
  }

  /** Every report of the device: one that says the scan is over ends it here too, also while it is starting. */
  take(report: ChannelScanReport): void {
    if (!reportEndsScan(report)) return
    if (this.startEnded !== null) this.startEnded = true
    if (this.runningHold === null) return
    this.engine.log.info('设备已结束频段图谱扫描，恢复心跳')
    this.ended()
  }

  /** A scan ends with its link; the next session's heartbeat must be free to start. */
  linkLost(): void {
    this.runningHold?.release()
    this.runningHold = null
  }

  private async runStart(range: ChannelScanRange): Promise<boolean> {
    const hold = this.engine.heartbeat.hold()
    let started = false
    try {
      started = await this.sendStart(range)
      if (started && this.startEnded === true) {
        this.engine.log.warn('设备在启动频段图谱扫描时即报告扫描已结束')
        started = false
      }
      return started
    } finally {
      this.startEnded = null
      if (started) {
        // The scan now running keeps the heartbeat stopped until it ends.
        this.runningHold?.release()
        this.runningHold = hold
      } else {
        // Lifts this start's own hold only: a scan that still runs keeps the heartbeat stopped.
        hold.release()
        this.engine.start_heartbeat()
      }
    }
  }

  private async sendStart(range: ChannelScanRange): Promise<boolean> {
    const engine = this.engine
    const timing = this.timing
    engine.clear_pipeline()
    await sleepOn(engine.clock, timing.settleMs)
    await engine.wait_for_idle(timing.idleAfterResetMs)
    const start = {
      buff: engine.build_frame(CHANNEL_SCAN_COMMAND, [ScanAction.start, range.channelStart, range.channelEnd, range.sfStart, range.sfEnd]),
      sent_command: [CHANNEL_SCAN_COMMAND],
      description: ['频段图谱扫描开始'],
      timeout_ms: timing.replyTimeoutMs,
      max_retries: 0,
    }
    for (let attempt = 0; attempt <= timing.busyMaxRetries; attempt += 1) {
      engine.replyErrors.last_reply_error = null
      // A busy refusal of an earlier try says nothing about the scan this try may start.
      this.startEnded = false
      const answered = await runAlone(engine, start, { silent: true })
      // Another run holds the queue: the start was not sent, so the scan did not start.
      if (answered === null) return false
      if (answered) return true
      const busy = engine.is_reply_error(CHANNEL_SCAN_COMMAND, PT_STATE_BUSY) || engine.is_reply_error(CHANNEL_SCAN_COMMAND, SCAN_STILL_RUNNING)
      if (!busy || attempt === timing.busyMaxRetries) return false
      engine.log.warn(`频段图谱扫描启动忙，${timing.busyRetryDelayMs}ms 后重试 (${attempt + 1}/${timing.busyMaxRetries})`)
      await sleepOn(engine.clock, timing.busyRetryDelayMs)
    }
    return false
  }

  /** The scan is over: the heartbeat runs again. */
  private ended(): void {
    this.runningHold?.release()
    this.runningHold = null
    this.engine.start_heartbeat()
  }
}

export function channelScanQuery(engine: ProtocolManager, timing: ChannelScanTiming = DEFAULT_CHANNEL_SCAN_TIMING): Promise<boolean> {
  engine.push_command({
    buff: engine.build_frame(CHANNEL_SCAN_COMMAND, [ScanAction.query]),
    sent_command: [CHANNEL_SCAN_COMMAND],
    description: ['频段图谱扫描状态'],
    timeout_ms: timing.replyTimeoutMs,
    max_retries: 0,
  })
  return engine.process_queue({ silent: true })
}
