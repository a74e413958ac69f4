// The wake: a read of nothing (`WakeOrGetConfig` [AnyOrder, 0]) that every device acknowledges
// with `Reply` [0, 0] at once, asleep or not. The session sends it to wake the device, and the
// queue sends it to learn that the device has answered everything asked before (replies/deviceProbe.ts).
import { Command } from './commands'
import { CommandData } from './records'

export const WAKE_DESCRIPTION = '唤醒设备'

export function wakeCommand(description = WAKE_DESCRIPTION): CommandData {
  return new CommandData({ instr: Command.WakeOrGetConfig, data: [Command.AnyOrder, 0], description })
}
