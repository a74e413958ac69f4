// The form in which two RTU configurations are compared before a save: every list at its full
// length, missing entries as empty ones, numbers and flags as the device would store them. Two
// trees that differ only in what the device normalises anyway (a change flag of 0 that means
// Both, an analog limit outside its channel's range) therefore give no write.

import {
  isAnalogEventSource,
  RtuAnalogChangeFlag,
  RtuDiscreteChangeFlag,
  RtuDiscreteMonitorMode,
  RtuEventSourceIndex,
} from '../components/rtu/rtuEnums'
import { clampAnalogLimits } from './rtuCapabilities'

export const RTU_SLOT_COUNT = 4
export const LINKAGE_RULE_COUNT = 4
export const SCRIPT_SLOT_COUNT = 5
const ANALOG_MONITOR_BITS = RtuAnalogChangeFlag.All

export type Loose = Record<string, unknown> | null | undefined

export const asNumber = (value: unknown, fallback = 0) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback)
export const asFlag = (value: unknown) => value === true
export const asText = (value: unknown) => (typeof value === 'string' ? value : '')
export const entryAt = (list: unknown, index: number): Loose =>
  Array.isArray(list) && typeof list[index] === 'object' ? (list[index] as Loose) : undefined

export function discreteFlags(value: unknown): number {
  const masked = asNumber(value, RtuDiscreteChangeFlag.Both) & RtuDiscreteChangeFlag.Both
  return masked === 0 ? RtuDiscreteChangeFlag.Both : masked
}

export function analogFlags(value: unknown): number {
  const alarms = RtuAnalogChangeFlag.HighAlarm | RtuAnalogChangeFlag.LowAlarm
  const masked = asNumber(value, RtuAnalogChangeFlag.HighAlarm) & alarms
  return masked === 0 ? RtuAnalogChangeFlag.HighAlarm : masked
}

function sourceFlags(sourceIndex: number, value: unknown): number {
  return isAnalogEventSource(sourceIndex) ? analogFlags(value) : discreteFlags(value)
}

export function discreteMonitor(value: unknown): number {
  return value === RtuDiscreteMonitorMode.Change ? RtuDiscreteMonitorMode.Change : RtuDiscreteMonitorMode.Off
}

export function linkageRule(rule: Loose) {
  const source_index = asNumber(rule?.source_index)
  return {
    enable: asFlag(rule?.enable),
    source_index,
    action: asNumber(rule?.action),
    change_flags: sourceFlags(source_index, rule?.change_flags),
  }
}

function relayGeneral(relay: Loose) {
  return {
    enabled: asFlag(relay?.enabled),
    default_mode: asNumber(relay?.default_mode),
    allow_remote_ctrl: asFlag(relay?.allow_remote_ctrl),
    timer_enabled: asFlag(relay?.timer_enabled),
    timer_action: asNumber(relay?.timer_action),
    timer_period_ms: asNumber(relay?.timer_period_ms),
    pulse_ms: asNumber(relay?.pulse_ms),
    monitor_mode: discreteMonitor(relay?.monitor_mode),
    change_flags: discreteFlags(relay?.change_flags),
  }
}

export function analog(slot: number, channel: Loose) {
  return {
    enabled: asFlag(channel?.enabled),
    ...clampAnalogLimits(slot, channel?.upper_limit, channel?.lower_limit),
    delta_threshold: asNumber(channel?.delta_threshold),
    hysteresis: asNumber(channel?.hysteresis),
    monitor_mode: Math.max(0, asNumber(channel?.monitor_mode)) & ANALOG_MONITOR_BITS,
  }
}

export function input(channel: Loose) {
  return {
    enabled: asFlag(channel?.enabled),
    monitor_mode: discreteMonitor(channel?.monitor_mode),
    change_flags: discreteFlags(channel?.change_flags),
  }
}

function scriptSlot(slot: Loose) {
  return {
    script: asText(slot?.script),
    hex: asText(slot?.hex),
    is_open: asFlag(slot?.is_open),
    period: asNumber(slot?.period),
    port: asNumber(slot?.port),
  }
}

export function scriptEvent(trigger: Loose) {
  const source_index = asNumber(trigger?.source_index, RtuEventSourceIndex.Ai1)
  return { enable: asFlag(trigger?.enable), source_index, change_flags: sourceFlags(source_index, trigger?.change_flags) }
}

export const slots = <T>(count: number, make: (index: number) => T): T[] => Array.from({ length: count }, (_, index) => make(index))

export function rtuComparableForm(tree: Loose) {
  return {
    heartbeat_interval: asNumber(tree?.heartbeat_interval),
    relays: slots(RTU_SLOT_COUNT, (index) => {
      const relay = entryAt(tree?.relays, index)
      return { general: relayGeneral(relay), rules: slots(LINKAGE_RULE_COUNT, (rule) => linkageRule(entryAt(relay?.rules, rule))) }
    }),
    analogs: slots(RTU_SLOT_COUNT, (index) => analog(index, entryAt(tree?.analogs, index))),
    inputs: slots(RTU_SLOT_COUNT, (index) => input(entryAt(tree?.inputs, index))),
    script: slots(SCRIPT_SLOT_COUNT, (index) => scriptSlot(entryAt(tree?.script, index))),
    script_events: slots(SCRIPT_SLOT_COUNT, (index) => scriptEvent(entryAt(tree?.script_events, index))),
  }
}

export type RtuComparableForm = ReturnType<typeof rtuComparableForm>
