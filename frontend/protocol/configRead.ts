// Reading a device: its identity alone, or its whole configuration in the read groups of its
// type. Both start from a fresh parameter tree; whatever the device does not answer keeps its
// default. A failed read does not stop the others. A frame is read only when every read in it
// got its own data: a late reply to an earlier frame, or another slot's data, does not do.
import { isDtuType } from '../params/families'
import { ProtocolParam } from '../params/protocolParam'
import { getEffectiveCommand } from './batching'
import { sleepOn } from './clock'
import { Command, DEVICE_MODEL_COMMAND, getCommandMeta } from './commands'
import type { ProtocolManager } from './protocolManager'
import { buildReadGroups, type Read } from './readGroups'
import { CommandData } from './records'

const IDENTITY_DESCRIPTION = '读取设备身份信息'
const TYPE_DESCRIPTION = '读取设备类型'
const BASE_INFO_DESCRIPTION = '读取基础信息'
const UNNAMED_READ = '读取配置'
/** The pause between the identity reads and the groups that depend on the type they found. */
const PAUSE_BEFORE_GROUPS_MS = 10

export function readRequest([instruction, index]: Read): CommandData {
  return new CommandData({
    instr: Command.WakeOrGetConfig,
    is_set: false,
    data: [instruction, index],
    description: getCommandMeta(instruction)?.name ?? UNNAMED_READ,
  })
}

export async function readIdentity(engine: ProtocolManager): Promise<boolean> {
  engine.clear_pipeline()
  engine.protocol_param = new ProtocolParam()
  const [frame] = engine.build_mixed_frames([readRequest([Command.DevEui, 0])])
  engine.push_command({
    buff: frame!.buff,
    sent_command: [Command.DevEui],
    description: [IDENTITY_DESCRIPTION],
    timeout_ms: engine.getCommonTimeoutMs(frame!, 'identity'),
    answers: engine.frameAnswers(frame!.commands),
  })
  engine.emit_progress({ completed: 0, total: 1, description: IDENTITY_DESCRIPTION })
  return engine.process_queue({ silent: true, baseCompleted: 0, totalCommands: 1 })
}

/** One plain read with the default time limit and retries. */
async function readAlone(engine: ProtocolManager, instruction: number, description: string): Promise<boolean> {
  const read = readRequest([instruction, 0])
  engine.push_command({
    buff: engine.build_frame(read.instr, read.data),
    sent_command: [instruction],
    description: [description],
    answers: engine.frameAnswers([read]),
  })
  return engine.process_queue({ silent: true })
}

export async function readData(engine: ProtocolManager): Promise<boolean> {
  engine.clear_pipeline()
  engine.protocol_param = new ProtocolParam()
  if (!(await readAlone(engine, Command.DevType, TYPE_DESCRIPTION))) return false
  if (!(await readAlone(engine, Command.BaseInfo, BASE_INFO_DESCRIPTION))) return false
  await sleepOn(engine.clock, PAUSE_BEFORE_GROUPS_MS)

  const param = engine.protocol_param
  const dtu = isDtuType(param.info.dev_type)
  let frames = 0
  for (const group of buildReadGroups(param)) {
    for (const frame of engine.build_mixed_frames(group.cmds.map(readRequest))) {
      const reads = frame.commands.map(getEffectiveCommand)
      const modelRead = reads.includes(DEVICE_MODEL_COMMAND)
      engine.push_command({
        buff: frame.buff,
        sent_command: reads,
        description: [`批量读取: ${group.name}`],
        timeout_ms: engine.getCommonTimeoutMs(frame, 'read'),
        answers: engine.frameAnswers(frame.commands),
        max_retries: modelRead ? 0 : undefined,
        // Older DTU firmware has no back-off record; a missing model name is only cosmetic.
        optional_failure: modelRead || (dtu && reads.includes(Command.TimeoutOrder)),
      })
      frames += 1
    }
  }
  const total = 1 + frames
  engine.emit_progress({ completed: 1, total, description: TYPE_DESCRIPTION })
  const result = await engine.process_queue({ baseCompleted: 1, totalCommands: total })
  engine.start_heartbeat()
  return result
}
