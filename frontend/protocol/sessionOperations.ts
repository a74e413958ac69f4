// The operations that keep a session going over one link: the wake-up, the heartbeat beat, the
// one-off live-data refresh, restart and factory reset, the end of a session, the reaction to a
// lost link, and the preparation that every foreground operation makes first.
import { errorText } from '../shell/utils/errorText'
import { sleepOn } from './clock'
import { Command, getCommandMeta } from './commands'
import { build_frame } from './frameCodec'
import { claimLinkLostNotice } from './linkLostNotice'
import type { ProtocolManager } from './protocolManager'
import { CommandData } from './records'
import { formatHexForLog } from './textBytes'
import { WAKE_DESCRIPTION, wakeCommand } from './wakeRequest'

const HEARTBEAT_DESCRIPTION = '心跳包'
const REFRESH_DESCRIPTION = '刷新实时数据'
const LINK_LOST_KEY = 'common.disconnect'
const LINK_LOST_FALLBACK = '当前设备未连接'

/**
 * Whether a startup sequence is holding the heartbeat stopped and would start it again: one that
 * a foreground operation cancels leaves that to the operation, or the live values would stop for
 * good after a save made while the page was still testing the link.
 */
function startupHoldsHeartbeat(engine: ProtocolManager): boolean {
  const hold = engine.startupHeartbeatHold
  return hold !== null && hold.version === engine.post_read_startup_version && hold.lifecycle === engine.heartbeat_lifecycle_version
}

export async function suspendHeartbeatForForegroundOp(
  engine: ProtocolManager,
  ms = engine.timing.foregroundIdleMs,
  cancelStartup = true,
): Promise<boolean> {
  const heartbeatWasRunning = engine.heartbeat.running || (cancelStartup && startupHoldsHeartbeat(engine))
  engine.stop_heartbeat()
  if (cancelStartup) engine.post_read_startup_version += 1
  const testKind = engine.linkTests?.activeTestKind() ?? null
  if (testKind !== null) {
    engine.log.warn(`前台操作取消正在执行的${testKind}链路测试`)
    engine.linkTests?.stop(true)
    engine.clear_pipeline()
  }
  if (!(await engine.wait_for_idle(ms))) {
    engine.log.warn(`协议队列未在 ${ms}ms 内结束，强制清空后继续前台操作`)
    engine.clear_pipeline()
    await engine.wait_for_idle(engine.timing.forcedIdleMs)
    if (engine.is_processing) throw new Error('protocol queue busy')
  }
  await sleepOn(engine.clock, engine.timing.foregroundDrainMs)
  return heartbeatWasRunning
}

/** Wakes the device; the heartbeat stays stopped afterwards. */
export async function wakeUp(engine: ProtocolManager): Promise<boolean> {
  await engine.suspendHeartbeatForForegroundOp()
  engine.clear_pipeline()
  const command = wakeCommand()
  const buff = build_frame(command.instr, command.data)
  engine.push_command({
    buff,
    sent_command: [Command.WakeOrGetConfig],
    description: [WAKE_DESCRIPTION],
    timeout_ms: engine.getCommonTimeoutMs({ buff, commands: [command] }, 'wake'),
    answers: engine.frameAnswers([command]),
  })
  return engine.process_queue()
}

/** The live-data read of the device's type: its frame and its time limit. */
function liveDataRead(engine: ProtocolManager, instruction: number, description: string) {
  const command = new CommandData({ instr: Command.WakeOrGetConfig, data: [instruction, 0], description })
  const [frame] = engine.build_mixed_frames([command])
  const outgoing = frame ?? { buff: build_frame(command.instr, command.data), commands: [command] }
  const timeout_ms =
    instruction === Command.SensorData ? engine.getSensorRealtimeTimeoutMs() : engine.getCommonTimeoutMs(outgoing, 'heartbeat')
  return { command, buff: outgoing.buff, timeout_ms }
}

/** One beat: only while the engine is idle and not busy, and only for a type with a heartbeat. */
export async function sendHeartbeat(engine: ProtocolManager): Promise<boolean> {
  if (engine.is_processing || engine.queue.hasWork() || engine.device_state.is_busy) return false
  const instruction = engine.getHeartbeatCommand(engine.protocol_param.info.dev_type)
  if (instruction === undefined) return false
  const { command, buff, timeout_ms } = liveDataRead(engine, instruction, HEARTBEAT_DESCRIPTION)
  engine.push_command({
    buff,
    sent_command: [Command.WakeOrGetConfig, instruction],
    description: [HEARTBEAT_DESCRIPTION],
    max_retries: 0,
    is_heartbeat: true,
    timeout_ms,
    answers: engine.frameAnswers([command]),
  })
  return engine.process_queue()
}

export async function refreshRealtimeDataOnce(engine: ProtocolManager, fromStartup = false): Promise<boolean> {
  const instruction = engine.getHeartbeatCommand(engine.protocol_param.info.dev_type)
  if (instruction === undefined) return true
  const heartbeatWasRunning = await engine.suspendHeartbeatForForegroundOp(engine.timing.foregroundIdleMs, !fromStartup)
  try {
    const { command, buff, timeout_ms } = liveDataRead(engine, instruction, getCommandMeta(instruction)?.name ?? '实时数据')
    engine.push_command({
      buff,
      sent_command: [Command.WakeOrGetConfig, instruction],
      description: [REFRESH_DESCRIPTION],
      max_retries: 0,
      timeout_ms,
      answers: engine.frameAnswers([command]),
    })
    return await engine.process_queue({ silent: true })
  } finally {
    if (heartbeatWasRunning) engine.start_heartbeat()
  }
}

export const RESET_MODES = {
  restart: { mode: 0, name: '重启设备' },
  factoryReset: { mode: 1, name: '恢复出厂设置' },
} as const

/** Sends `Reset` outside the queue; the device reboots without answering. */
export async function sendReset(engine: ProtocolManager, reset: { mode: number; name: string }): Promise<boolean> {
  engine.stop_heartbeat()
  engine.clear_pipeline()
  await engine.wait_for_idle(engine.timing.restartIdleMs)
  if (engine.is_processing) {
    engine.log.error(`${reset.name}前协议队列未退出`)
    return false
  }
  const frame = build_frame(Command.Reset, [reset.mode])
  engine.log.tx(`发送数据: [${reset.name}] 不等待同步回复`, formatHexForLog(frame), reset.name)
  try {
    await engine.transport.send(Uint8Array.from(frame))
    return true
  } catch (error) {
    engine.log.error(`${reset.name}发送失败: ${errorText(error)}`)
    return false
  }
}

/** Ends the session; the engine stays usable and any later operation starts afresh. */
export function terminate(engine: ProtocolManager): void {
  engine.heartbeat_lifecycle_version += 1
  engine.linkTests?.stop(false)
  engine.stop_heartbeat()
  engine.heartbeatMisses.reset()
  engine.clear_pipeline()
  engine.queue.stopRun()
  engine.notifyStateChange({ is_busy: false })
}

export function onLinkLost(engine: ProtocolManager): void {
  const translated = engine.translate?.(LINK_LOST_KEY)
  const text = translated && translated !== LINK_LOST_KEY ? translated : LINK_LOST_FALLBACK
  if (claimLinkLostNotice(engine.clock.now())) engine.notify?.warning(text, engine.timing.linkLostNoticeMs)
  engine.log.warn(text)
  engine.channelScan.linkLost()
  engine.terminate()
}
