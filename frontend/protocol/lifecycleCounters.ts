// The device's lifecycle counters (uplinks, joins, active and sleeping time, resets), read and
// optionally cleared after the read.
import { sleepOn } from './clock'
import { CHANNEL_SCAN_COMMAND, Command } from './commands'
import type { LifecycleStats } from './deviceReports'
import type { ProtocolManager } from './protocolManager'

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
    engine.push_command({
      buff: engine.build_frame(Command.WakeOrGetConfig, [CHANNEL_SCAN_COMMAND, clear ? 1 : 0]),
      sent_command: [CHANNEL_SCAN_COMMAND],
      description: [clear ? '清除后读取生命周期统计' : '读取生命周期统计'],
      timeout_ms: timing.replyTimeoutMs,
      max_retries: 0,
    })
    const answered = await engine.process_queue({ silent: true })
    return answered ? engine.last_lifecycle_stats : null
  } finally {
    engine.start_heartbeat()
  }
}
