// Writing a configuration: the changes the device manager found become set commands, built by
// the instruction handlers from a copy of the edited tree and sent in batches. Building happens
// before anything is sent, so a payload that cannot be built stops the save with the field named
// and the device sees nothing of it. A frame is written only when the device acknowledged every
// set in it; each set it acknowledged goes into the engine's model at once, so the pages that
// follow the model show what the device holds, also after a save that failed part-way.
import type { ConfigChange } from '../params/collectChanges'
import { fieldScope } from '../params/fieldScope'
import { deepCopyRecord } from '../params/partialRecord'
import { ProtocolParam } from '../params/protocolParam'
import { sensorChannelCount } from '../params/sensorChannelKeys'
import { CHANNEL_ORDERED_WRITES, getEffectiveCommand } from './batching'
import { Command, getCommandMeta, saveErrorKey, UNSUPPORTED_REPLY_CODES } from './commands'
import { applyTakenSet } from './frameReceiver'
import { PayloadError } from './handlers/handlerSupport'
import { dispatchInstruction, instructionHandlers, type HandlerContext } from './instructionHandlers'
import type { ProtocolManager, Translate } from './protocolManager'
import type { Untaken } from './replies/expectedAnswers'
import { CommandData } from './records'
import { formatHexForLog } from './textBytes'

const UNNAMED_WRITE = '写入配置'
/** Between the fields of a list, where the catalog has no separator of its language. */
const LABEL_SEPARATOR = '、'

function translated(translate: Translate | undefined, key: string, values?: Record<string, unknown>): string | undefined {
  if (translate === undefined) return undefined
  const text = translate(key, values)
  return text && text !== key ? text : undefined
}

const listSeparator = (translate: Translate | undefined) => translated(translate, 'config.save_error_separator') ?? LABEL_SEPARATOR

/**
 * The field a change writes, by the labels of its form fields, within its port, slot or RTU
 * record where those share labels; a label takes its scope's values (a rule's number).
 */
function describeChange(engine: ProtocolManager, change: ConfigChange, deviceType: unknown): string {
  const scope = fieldScope(change.instr, change.index, deviceType)
  const labels = (change.labels ?? []).map((key) => translated(engine.translate, key, scope?.values)).filter((text): text is string => text !== undefined)
  if (labels.length === 0) return getCommandMeta(change.instr)?.name ?? UNNAMED_WRITE
  const field = labels.join(listSeparator(engine.translate))
  const scopeText = scope === undefined ? undefined : translated(engine.translate, scope.key, scope.values)
  if (scopeText === undefined) return field
  return translated(engine.translate, 'config.save_error_scoped_field', { scope: scopeText, field }) ?? field
}

const isSensorChannelWrite = (instr: number) => CHANNEL_ORDERED_WRITES.includes(instr)

/**
 * The device tells a sensor channel write's channel by its order: the n-th write of an
 * instruction in a frame is channel n. So each such instruction is written for every channel of
 * the type, in channel order and side by side, at the place of its first change; a lone write
 * of channel 1 would otherwise land on channel 0.
 */
export function orderSensorChannelWrites(changes: readonly ConfigChange[], deviceType: unknown): ConfigChange[] {
  const ordered: ConfigChange[] = []
  const done = new Set<number>()
  for (const change of changes) {
    if (!isSensorChannelWrite(change.instr)) {
      ordered.push(change)
      continue
    }
    if (done.has(change.instr)) continue
    done.add(change.instr)
    const same = changes.filter((other) => other.instr === change.instr)
    const highest = Math.max(...same.map((other) => Number(other.index)), sensorChannelCount(deviceType) - 1)
    for (let channel = 0; channel <= highest; channel += 1) {
      const labels = same.filter((other) => Number(other.index) === channel).flatMap((other) => other.labels ?? [])
      ordered.push({ instr: change.instr, index: channel, ...(labels.length > 0 ? { labels } : {}) })
    }
  }
  return ordered
}

/** The set commands of the changes, in order; throws when one of them cannot be built. */
export function buildSetCommands(engine: ProtocolManager, changes: readonly ConfigChange[], edited: ProtocolParam | null | undefined): CommandData[] {
  const copy = edited ? deepCopyRecord(edited) : new ProtocolParam()
  const context: HandlerContext = {
    protocol_param: copy,
    device_state: engine.device_state,
    log: engine.log,
    update_protocol_param: (change) => change(copy),
    add_error: (command, code) => engine.log.warn(`Error CMD: ${command}, Code: ${code}`),
  }
  const commands: CommandData[] = []
  for (const change of orderSensorChannelWrites(changes, copy.info?.dev_type)) {
    const description = describeChange(engine, change, copy.info?.dev_type)
    const command = new CommandData({ instr: change.instr, is_set: true, data: [change.index], description })
    // Without a handler the index alone would go out as if it were the value.
    if (!instructionHandlers.has(change.instr)) throw new Error(`Cannot write ${description}: no handler builds instruction 0x${change.instr.toString(16)}`)
    try {
      dispatchInstruction(context, command)
    } catch (error) {
      if (error instanceof PayloadError) throw new Error(`Cannot write ${description}: ${error.reason}`)
      throw error
    }
    commands.push(command)
    // A new region moves the channel plan: the same save reads the channel range back.
    if (change.instr === Command.Region) {
      commands.push(new CommandData({ instr: Command.WakeOrGetConfig, is_set: true, data: [Command.Channel, 0], description }))
    }
  }
  return commands
}

function entryDescription(command: CommandData): string {
  return command.description || getCommandMeta(getEffectiveCommand(command))?.name || UNNAMED_WRITE
}

export function buildSaveDataCommands(engine: ProtocolManager, changes: readonly ConfigChange[], edited?: ProtocolParam | null): string[] {
  return engine.build_mixed_frames(buildSetCommands(engine, changes, edited)).map((frame) => formatHexForLog(frame.buff))
}

export async function saveData(engine: ProtocolManager, changes: readonly ConfigChange[], edited?: ProtocolParam | null): Promise<boolean> {
  const heartbeatWasRunning = await engine.suspendHeartbeatForForegroundOp()
  try {
    engine.clear_pipeline()
    const commands = buildSetCommands(engine, changes, edited)
    for (const command of commands) {
      const label = command.description?.trim()
      if (label) engine.last_save_command_labels.set(getEffectiveCommand(command), label)
    }
    const frames = engine.build_mixed_frames(commands).map((frame) => ({
      frame,
      answers: engine.frameAnswers(frame.commands, (set, channel) => {
        if (set.instr !== Command.WakeOrGetConfig) applyTakenSet(engine, set, channel)
      }),
    }))
    for (const { frame, answers } of frames) {
      engine.push_command({
        buff: frame.buff,
        sent_command: frame.commands.map(getEffectiveCommand),
        description: frame.commands.map(entryDescription),
        timeout_ms: engine.getCommonTimeoutMs(frame, 'write'),
        answers,
      })
    }
    const written = await engine.process_queue()
    engine.replyErrors.last_save_untaken = frames.flatMap(({ answers }) => answers.untaken())
    return written
  } finally {
    if (heartbeatWasRunning) engine.start_heartbeat()
  }
}

/**
 * One message for the user about the fields the last save did not write: each refused field with
 * the device's reason, each field the device never answered by its name alone; none when every
 * set was taken. A field that a later try did write is not named, nor its earlier refusal.
 */
export function lastSaveErrorMessage(engine: ProtocolManager): string | undefined {
  const untaken = engine.replyErrors.last_save_untaken.filter(({ command }) => command.instr !== Command.WakeOrGetConfig)
  const refused = untaken.filter((field): field is Untaken & { refusal: number } => field.refusal !== undefined)
  const unanswered = unique(untaken.filter(({ refusal }) => refusal === undefined).map(({ command }) => entryDescription(command)))
  const t = (key: string, values?: Record<string, unknown>) => translated(engine.translate, key, values)

  if (unanswered.length === 0 && refused.length > 0 && refused.every(({ refusal }) => UNSUPPORTED_REPLY_CODES.includes(refusal))) {
    const fields = unique(refused.map(({ command }) => entryDescription(command)))
    return t('config.save_error_unsupported_fields', { fields: fields.join(listSeparator(engine.translate)) })
  }
  const details: string[] = []
  for (const { command, refusal } of refused) {
    const key = saveErrorKey(refusal)
    const reason = key === undefined ? undefined : t(key)
    const detail = reason === undefined ? entryDescription(command) : t('config.save_error_field_detail', { field: entryDescription(command), reason })
    if (detail !== undefined) details.push(detail)
  }
  details.push(...unanswered)
  const items = unique(details)
  if (items.length === 0) return undefined
  // A lone refusal says its reason; a field named without one needs the sentence around it.
  if (items.length === 1 && unanswered.length === 0 && refused.some(({ refusal }) => saveErrorKey(refusal) !== undefined)) return items[0]
  return t('config.save_error_multiple_fields', { items: items.join(listSeparator(engine.translate)) })
}

const unique = (texts: readonly string[]) => [...new Set(texts)]
