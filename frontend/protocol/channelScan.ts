// The channel scan: the device sweeps a range of channels and spreading factors and reports the
// signal it hears as it goes, until it is told to stop. Starting retries while the device says
// it is busy. While a scan runs, from its start until its stop (or a start that failed, or the
// link's loss), the heartbeat is held stopped: its polls would go out during the scan.
//
// The start goes out only by a run of its own (see ownRun.ts): sent by another run, it would
// start a scan on the device while the technician is told it did not start.
import { errorText } from '../shell/utils/errorText'
import { sleepOn } from './clock'
import { CHANNEL_SCAN_COMMAND, PT_STATE_BUSY } from './commands'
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
/** Besides the busy code, a device still finishing a scan answers 1. */
const SCAN_STILL_RUNNING = 1
const STOP_NAME = '频段图谱扫描停止'

export async function channelScanStart(
  engine: ProtocolManager,
  range: ChannelScanRange = DEFAULT_CHANNEL_SCAN_RANGE,
  timing: ChannelScanTiming = DEFAULT_CHANNEL_SCAN_TIMING,
): Promise<boolean> {
  engine.heartbeat.hold()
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
  let started = false
  for (let attempt = 0; attempt <= timing.busyMaxRetries; attempt += 1) {
    engine.replyErrors.last_reply_error = null
    const answered = await runAlone(engine, start, { silent: true })
    // Another run holds the queue: the start was not sent, so the scan did not start.
    if (answered === null) break
    started = answered
    const busy = engine.is_reply_error(CHANNEL_SCAN_COMMAND, PT_STATE_BUSY) || engine.is_reply_error(CHANNEL_SCAN_COMMAND, SCAN_STILL_RUNNING)
    if (started || !busy || attempt === timing.busyMaxRetries) break
    engine.log.warn(`频段图谱扫描启动忙，${timing.busyRetryDelayMs}ms 后重试 (${attempt + 1}/${timing.busyMaxRetries})`)
    await sleepOn(engine.clock, timing.busyRetryDelayMs)
  }
  if (!started) resumeHeartbeat(engine)
  return started
}

/** The scan is over (or never began): the heartbeat runs again. */
function resumeHeartbeat(engine: ProtocolManager): void {
  engine.heartbeat.release()
  engine.start_heartbeat()
}

/** Sent straight to the link: the device stops without answering. */
export async function channelScanStop(engine: ProtocolManager, timing: ChannelScanTiming = DEFAULT_CHANNEL_SCAN_TIMING): Promise<boolean> {
  engine.clear_pipeline()
  await sleepOn(engine.clock, timing.settleMs)
  const frame = engine.build_frame(CHANNEL_SCAN_COMMAND, [ScanAction.stop])
  engine.log.tx(`发送数据: [${STOP_NAME}] 不等待同步回复`, formatHexForLog(frame), STOP_NAME)
  try {
    await engine.transport.send(Uint8Array.from(frame))
    return true
  } catch (error) {
    engine.log.error(`频段图谱扫描停止发送失败: ${errorText(error)}`)
    return false
  } finally {
    resumeHeartbeat(engine)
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
