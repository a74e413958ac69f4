// The device's lifecycle counters (uplinks, joins, active and sleeping time, resets), read and
// optionally cleared after the read. A read and a clear are answered alike, by the counters as
// they were; the answer that counts is the one given to this request's own transmission, so a
// late answer to an earlier read or clear is never shown as this one's.
import { sleepOn } from './clock'
import { CHANNEL_SCAN_COMMAND, Command } from './commands'
import { decodeLifecycleStats, type LifecycleStats } from './deviceReports'
import type { ProtocolManager } from './protocolManager'
import { CommandData } from './records'

export interface LifecycleTiming {
  replyTimeoutMs: number
  settleMs: number
}

export const DEFAULT_LIFECYCLE_TIMING: Readonly<LifecycleTiming> = { replyTimeoutMs: 2500, settleMs: 30 }

export async function lifecycleStatistics(
  engine: ProtocolManager,
  clear = false,
  timing: LifecycleTiming = DEFAULT_LIFECYCLE_TIMING,
): Promise<LifecycleStats | null> {
  engine.stop_heartbeat()
  try {
    engine.clear_pipeline()
    engine.last_lifecycle_stats = null
    await sleepOn(engine.clock, timing.settleMs)
    const read = new CommandData({ instr: Command.WakeOrGetConfig, data: [CHANNEL_SCAN_COMMAND, clear ? 1 : 0] })
    const answers = engine.frameAnswers([read])
    engine.push_command({
      buff: engine.build_frame(read.instr, read.data),
      sent_command: [CHANNEL_SCAN_COMMAND],
      description: [clear ? '清除后读取生命周期统计' : '读取生命周期统计'],
      timeout_ms: timing.replyTimeoutMs,
      max_retries: 0,
      answers,
    })
    const answered = await engine.process_queue({ silent: true })
    const counters = answers.dataOf(0)
    return answered && counters !== undefined ? (decodeLifecycleStats(counters) ?? null) : null
  } finally {
    engine.start_heartbeat()
  }
}
