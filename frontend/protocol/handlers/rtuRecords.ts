// The RTU's rule records, one instruction per record: the base record with the heartbeat
// interval, per relay a general record and four linkage rules, per analog channel an alarm
// record, per input a monitor record, and per script slot an event trigger. A write for an
// index the device has no record for is refused (a script slot without a trigger yet gets the
// default one); a read whose length or index does not fit is ignored.
import { ensureScriptEventTrigger } from '../../params/paramShape'
import type { ProtocolParam } from '../../params/protocolParam'
import { clampAnalogLimits, RTU_SCRIPT_COUNT } from '../../params/rtuCapabilities'
import {
  clampAnalogMonitorMode,
  ensureRtuEventConfig,
  normalizeDiscreteChangeFlags,
  normalizeDiscreteMonitorMode,
  normalizeRtuChangeFlags,
  relayRuleAt,
  RTU_HYSTERESIS_MAX,
  RTU_RULES_PER_RELAY,
  RTU_SLOT_COUNT,
} from '../../params/rtuEventConfig'
import { clampOrDefault, readI32BE, readU16BE, readU24BE, readU32BE, writeI32BE, writeU16BE, writeU24BE, writeU32BE } from '../byteFields'
import { Command } from '../commands'
import { registerInstructionHandler, type HandlerContext, type InstructionHandler } from '../instructionHandlers'
import type { CommandData } from '../records'
import { flag, refuseWrite, writeIndex } from './handlerSupport'

const inRange = (index: number) => Number.isInteger(index) && index >= 0 && index < RTU_SLOT_COUNT
const numberOr0 = (value: unknown) => (Number.isFinite(Number(value)) ? Number(value) : 0)

/** The record a write is about, from the RTU-shaped tree; refused when there is none. */
function recordToWrite<T>(context: HandlerContext, command: CommandData, list: (tree: ProtocolParam) => T[], name: string) {
  const index = writeIndex(command)
  const record = list(ensureRtuEventConfig(context.protocol_param))[index]
  if (record === undefined) refuseWrite(command, `no ${name} record ${index}`)
  return { index, record }
}

const RTU_BASE_LENGTH = 8

export const handleRtuBase: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const interval = clampOrDefault(ensureRtuEventConfig(context.protocol_param).heartbeat_interval, 10, 86400, 60)
    command.data = [...writeU24BE(interval), 0, 0, 0, 0, 0]
    return
  }
  if (command.data.length < RTU_BASE_LENGTH) return
  const interval = readU24BE(command.data, 0)
  context.update_protocol_param((param) => (ensureRtuEventConfig(param).heartbeat_interval = interval))
}

const RELAY_GENERAL_LENGTH = 13

export const handleRtuRelayGeneral: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const { index, record } = recordToWrite(context, command, (tree) => tree.relays, 'relay')
    command.data = [
      index,
      flag(record.enabled),
      flag(record.allow_remote_ctrl),
      numberOr0(record.default_mode),
      ...writeU16BE(record.pulse_ms),
      flag(record.timer_enabled),
      numberOr0(record.timer_action),
      ...writeU24BE(Math.round(Number(record.timer_period_ms) / 1000)),
      normalizeDiscreteMonitorMode(record.monitor_mode),
      normalizeDiscreteChangeFlags(record.change_flags),
    ]
    return
  }
  const data = command.data
  const relay = data[0] as number
  if (data.length !== RELAY_GENERAL_LENGTH || !inRange(relay)) return
  context.update_protocol_param((param) => {
    const record = ensureRtuEventConfig(param).relays[relay]!
    Object.assign(record, {
      enabled: data[1] !== 0,
      allow_remote_ctrl: data[2] !== 0,
      default_mode: data[3],
      pulse_ms: readU16BE(data, 4),
      timer_enabled: data[6] !== 0,
      timer_action: data[7],
      timer_period_ms: readU24BE(data, 8) * 1000,
      monitor_mode: normalizeDiscreteMonitorMode(data[11]),
      change_flags: normalizeDiscreteChangeFlags(data[12]),
    })
  })
}

const RELAY_LINKAGE_LENGTH = 6

export const handleRtuRelayLinkage: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const index = writeIndex(command)
    const rule = relayRuleAt(context.protocol_param, index)
    if (rule === undefined || !Number.isInteger(index) || index < 0) refuseWrite(command, `no linkage rule ${index}`)
    command.data = [
      Math.floor(index / RTU_RULES_PER_RELAY),
      index % RTU_RULES_PER_RELAY,
      flag(rule.enable),
      numberOr0(rule.source_index),
      normalizeRtuChangeFlags(rule.source_index, rule.change_flags),
      numberOr0(rule.action),
    ]
    return
  }
  const data = command.data
  if (data.length < RELAY_LINKAGE_LENGTH) return
  const [relay, ruleIndex, enable, source, flags, action] = data as [number, number, number, number, number, number]
  if (!inRange(relay) || !(ruleIndex >= 0 && ruleIndex < RTU_RULES_PER_RELAY)) return
  context.update_protocol_param((param) => {
    const rules = ensureRtuEventConfig(param).relays[relay]!.rules
    rules[ruleIndex] = { enable: enable !== 0, source_index: source, change_flags: normalizeRtuChangeFlags(source, flags), action }
  })
}

const ANALOG_LENGTH = 18
const HYSTERESIS_DEFAULT = 50

export const handleRtuAnalog: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const { index, record } = recordToWrite(context, command, (tree) => tree.analogs, 'analog channel')
    const limits = clampAnalogLimits(index, record.upper_limit, record.lower_limit)
    command.data = [
      index,
      flag(record.enabled),
      clampAnalogMonitorMode(record.monitor_mode),
      0,
      ...writeI32BE(limits.upper_limit),
      ...writeI32BE(limits.lower_limit),
      ...writeU32BE(record.delta_threshold),
      ...writeU16BE(clampOrDefault(record.hysteresis, 0, RTU_HYSTERESIS_MAX, HYSTERESIS_DEFAULT)),
    ]
    return
  }
  const data = command.data
  const channel = data[0] as number
  if (data.length !== ANALOG_LENGTH || !inRange(channel)) return
  const limits = clampAnalogLimits(channel, readI32BE(data, 4), readI32BE(data, 8))
  context.update_protocol_param((param) => {
    ensureRtuEventConfig(param).analogs[channel] = {
      enabled: data[1] !== 0,
      monitor_mode: clampAnalogMonitorMode(data[2]),
      upper_limit: limits.upper_limit,
      lower_limit: limits.lower_limit,
      delta_threshold: readU32BE(data, 12),
      hysteresis: readU16BE(data, 16),
    }
  })
}

const INPUT_LENGTH = 4

export const handleRtuInput: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const { index, record } = recordToWrite(context, command, (tree) => tree.inputs, 'input')
    command.data = [index, flag(record.enabled), normalizeDiscreteMonitorMode(record.monitor_mode), normalizeDiscreteChangeFlags(record.change_flags)]
    return
  }
  const data = command.data
  const input = data[0] as number
  if (data.length !== INPUT_LENGTH || !inRange(input)) return
  context.update_protocol_param((param) => {
    ensureRtuEventConfig(param).inputs[input] = {
      enabled: data[1] !== 0,
      monitor_mode: normalizeDiscreteMonitorMode(data[2]),
      change_flags: normalizeDiscreteChangeFlags(data[3]),
    }
  })
}

const TRIGGER_LENGTH = 5

export const handleItermRemoteInoutput: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const slot = writeIndex(command)
    if (!(Number.isInteger(slot) && slot >= 0 && slot < RTU_SCRIPT_COUNT)) refuseWrite(command, `no script event trigger ${slot}`)
    // A slot the tree holds no trigger for yet is written with the default trigger, as it is created on a read.
    const trigger = ensureScriptEventTrigger((context.protocol_param.script_events ??= []), slot)
    const source = numberOr0(trigger.source_index)
    command.data = [slot, flag(trigger.enable), source, ...writeU16BE(normalizeRtuChangeFlags(source, trigger.change_flags))]
    return
  }
  const data = command.data
  if (data.length < TRIGGER_LENGTH) return
  const [slot, enable, source] = data as [number, number, number]
  const flags = normalizeRtuChangeFlags(source, readU16BE(data, 3))
  context.update_protocol_param((param) => {
    param.script_events ??= []
    Object.assign(ensureScriptEventTrigger(param.script_events, slot), { enable: enable !== 0, source_index: source, change_flags: flags })
  })
}

registerInstructionHandler(Command.RtuBase, handleRtuBase)
registerInstructionHandler(Command.RtuRelayGeneral, handleRtuRelayGeneral)
registerInstructionHandler(Command.RtuRelayLinkage, handleRtuRelayLinkage)
registerInstructionHandler(Command.RtuAnalog, handleRtuAnalog)
registerInstructionHandler(Command.RtuInput, handleRtuInput)
registerInstructionHandler(Command.ItermRemoteInoutput, handleItermRemoteInoutput)
