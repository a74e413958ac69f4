// Switching one RTU output (or one output of the sound-and-light alarm). Off and On leave the
// output in the same state however often they arrive, so an unanswered one is sent again; a
// toggle or a pulse that was carried out but whose answer was lost would act twice, so those
// fail without a second send.
//
// The control goes out only by a run of its own (see ownRun.ts): otherwise the user could be
// told it failed while the device switched.
import { Command } from './commands'
import type { PendingCommandInput } from './commandQueue'
import { runAlone } from './ownRun'
import type { ProtocolManager } from './protocolManager'
import { RtuRelayAction } from '../components/rtu/rtuEnums'

export interface RelayControlTiming {
  /** How long a run in progress (a heartbeat, usually) may take to end before the reset. */
  idleMs: number
  /** How long the run may take to end after the reset. */
  idleAfterResetMs: number
  replyTimeoutMs: number
  resendTimeoutMs: number
  resendRetries: number
}

export const DEFAULT_RELAY_CONTROL_TIMING: Readonly<RelayControlTiming> = {
  idleMs: 200,
  idleAfterResetMs: 300,
  replyTimeoutMs: 800,
  resendTimeoutMs: 200,
  resendRetries: 2,
}

const NOT_IMPLEMENTED = 9
const RESENDABLE_ACTIONS: readonly number[] = [RtuRelayAction.Off, RtuRelayAction.On]
const CONTROL_FAILED = '单通道输出控制失败'

/** Sends the entry by a run of its own; fails, without queueing it, while another run still holds the queue. */
async function sendAlone(engine: ProtocolManager, entry: PendingCommandInput): Promise<boolean> {
  const answered = await runAlone(engine, entry)
  if (answered === null) throw new Error(CONTROL_FAILED)
  return answered
}

/** True when the device switched the output; throws with the reason otherwise. */
export async function rtuRelayControl(
  engine: ProtocolManager,
  channel: number,
  state: number,
  timing: RelayControlTiming = DEFAULT_RELAY_CONTROL_TIMING,
): Promise<true> {
  engine.stop_heartbeat()
  try {
    await engine.wait_for_idle(timing.idleMs)
    engine.clear_pipeline()
    // The reset ends the entry in flight; its run then needs a moment to end.
    await engine.wait_for_idle(timing.idleAfterResetMs)
    const buff = engine.build_frame(Command.RtuRelayCtrl, [channel, state, 0, 0])
    const controlled = await sendAlone(engine, {
      buff,
      sent_command: [Command.RtuRelayCtrl],
      description: [`单通道输出控制 ${channel + 1}`],
      timeout_ms: timing.replyTimeoutMs,
      max_retries: 0,
    })
    if (!controlled) {
      const error = engine.last_reply_error
      if (error?.code === NOT_IMPLEMENTED) throw new Error('设备当前固件未实现单通道输出控制指令(0xB5)')
      if (error) throw new Error(`${CONTROL_FAILED}，错误码: ${error.code}`)
      if (!RESENDABLE_ACTIONS.includes(state)) throw new Error(CONTROL_FAILED)
      engine.clear_pipeline()
      const resent = await sendAlone(engine, {
        buff,
        sent_command: [Command.WakeOrGetConfig, Command.RtuRelayCtrl],
        description: [`读取单通道输出状态 ${channel + 1}`],
        timeout_ms: timing.resendTimeoutMs,
        max_retries: timing.resendRetries,
      })
      if (!resent) throw new Error(CONTROL_FAILED)
    }
    return true
  } finally {
    // The live packets keep coming after a refused or unanswered control as after a success.
    engine.start_heartbeat()
  }
}
