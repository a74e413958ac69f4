// The script slots of DTUs and RTUs (content, switch, period, port) and the DTU's script
// heartbeat. Slot 0 is the heartbeat packet. A write needs its slot in the tree; a script larger
// than a slot holds is refused rather than sent with a wrapped length byte.
import { getDtuScriptCount, normalizeScriptPort } from '../../params/dtuCapabilities'
import { isDtuType } from '../../params/families'
import type { Script } from '../../params/interfaceRecords'
import { ensureScriptSlot } from '../../params/paramShape'
import { clampOrDefault, readU16BE, readU24BE, readU32BE, readI16BE, writeU24BE } from '../byteFields'
import { Command } from '../commands'
import type { HandlerContext } from '../instructionHandlers'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'
import type { CommandData } from '../records'
import { bytesToHexText, hexTextToBytes, isPrintableAscii, utf8DecodeOrBytes, utf8Encode } from '../textBytes'
import { flag, readOnly, refuseWrite, writeIndex } from './handlerSupport'

/** The most content bytes one slot holds. */
export const SCRIPT_PAYLOAD_MAX_BYTES = 40
const PERIOD_MAX_S = 86400
const PERIOD_DEFAULT_S = 60

function slotToWrite(context: HandlerContext, command: CommandData): { slot: number; entry: Script } {
  const slot = writeIndex(command)
  const entry = context.protocol_param.script[slot]
  if (entry === undefined) refuseWrite(command, `script slot ${slot} does not exist`)
  return { slot, entry }
}

/** The bytes of the slot's hex text when it holds any that convert, else of its script text. */
export function scriptContent(entry: Script): number[] {
  if (typeof entry.hex === 'string' && entry.hex.trim() !== '') {
    try {
      return hexTextToBytes(entry.hex)
    } catch {
      // Not hex after all: the text is what the user means.
    }
  }
  return typeof entry.script === 'string' ? utf8Encode(entry.script) : []
}

export const handleItermScript: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const { slot, entry } = slotToWrite(context, command)
    const content = scriptContent(entry)
    if (content.length > SCRIPT_PAYLOAD_MAX_BYTES) {
      refuseWrite(command, `script ${slot} holds ${content.length} bytes, at most ${SCRIPT_PAYLOAD_MAX_BYTES} fit`)
    }
    command.data = [content.length + 1, slot, ...content]
    return
  }
  const data = command.data
  if (data.length < 2) return
  const slot = data[1] as number
  const content = data.slice(2)
  const text = content.filter((byte) => byte !== 0)
  const script = text.length > 0 && isPrintableAscii(text) ? utf8DecodeOrBytes(text) : ''
  context.update_protocol_param((param) => {
    const entry = ensureScriptSlot(param.script, slot)
    entry.hex = bytesToHexText(content)
    entry.script = script
  })
}

export const handleItermSwitch: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const { slot, entry } = slotToWrite(context, command)
    command.data = [slot, flag(entry.is_open)]
    return
  }
  if (command.data.length < 2) return
  const [slot, open] = command.data as [number, number]
  context.update_protocol_param((param) => (ensureScriptSlot(param.script, slot).is_open = open !== 0))
}

export const handleItermPeriod: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const { slot, entry } = slotToWrite(context, command)
    const period = Number(entry.period)
    const seconds = Number.isFinite(period) && period > 0 ? clampOrDefault(period, 1, PERIOD_MAX_S, PERIOD_DEFAULT_S) : 0
    command.data = [slot, ...writeU24BE(seconds)]
    return
  }
  if (command.data.length < 4) return
  const slot = command.data[0] as number
  const period = readU24BE(command.data, 1)
  context.update_protocol_param((param) => (ensureScriptSlot(param.script, slot).period = period))
}

export const handleItermPort: InstructionHandler = (context, command) => {
  const type = context.protocol_param.info.dev_type
  const portFor = (port: unknown, slot: number) => (isDtuType(type) ? normalizeScriptPort(type, port, slot) : Number(port))
  if (command.is_set) {
    const { slot, entry } = slotToWrite(context, command)
    command.data = [slot, portFor(entry.port, slot)]
    return
  }
  if (command.data.length < 2) return
  const [slot, port] = command.data as [number, number]
  context.update_protocol_param((param) => (ensureScriptSlot(param.script, slot).port = portFor(port, slot)))
}

const SCRIPT_HEARTBEAT_LENGTH = 15

export const handleItermHeart: InstructionHandler = (context, command) => {
  if (command.is_set) readOnly(command)
  const data = command.data
  if (data.length < SCRIPT_HEARTBEAT_LENGTH) return
  context.update_protocol_param((param) => {
    const heartbeat = param.dtu_heartbeat
    heartbeat.period = readU24BE(data, 0)
    heartbeat.temperature = readI16BE(data, 3)
    heartbeat.battery_mv = readU16BE(data, 5)
    heartbeat.script_switch = readU32BE(data, 7)
    heartbeat.script_exec_state = readU32BE(data, 11)
    param.any_buffer = [...data]
    const slots = getDtuScriptCount(param.info.dev_type)
    for (let slot = 0; slot < slots; slot += 1) {
      ensureScriptSlot(param.script, slot).is_open = Math.floor(heartbeat.script_switch / 2 ** slot) % 2 === 1
    }
  })
}

registerInstructionHandler(Command.ItermScript, handleItermScript)
registerInstructionHandler(Command.ItermSwitch, handleItermSwitch)
registerInstructionHandler(Command.ItermPeriod, handleItermPeriod)
registerInstructionHandler(Command.ItermPort, handleItermPort)
registerInstructionHandler(Command.ItermHeart, handleItermHeart)
