// The rule editor's working copy of an RTU's rules: always four relays with four linkage rules,
// four analog channels and four inputs whatever the model, plus the uplink period. Imported
// from the page's parameters (older keys included), exported in the form written back to them,
// and validated before an export may leave the editor.
import { clampOrDefault } from '../../protocol/byteFields'
import type { RtuCapabilities } from '../../params/rtuCapabilities'
import { analogSlotRange, clampAnalogLimits } from '../../params/rtuCapabilities'
import {
  clampAnalogMonitorMode,
  newInputConfig,
  newRelayConfig,
  normalizeDiscreteChangeFlags,
  normalizeDiscreteMonitorMode,
  normalizeRtuChangeFlags,
  rtuAnalogDefaults,
  RTU_HYSTERESIS_MAX,
  RTU_RULES_PER_RELAY,
  RTU_SLOT_COUNT,
} from '../../params/rtuEventConfig'
import type { RtuAnalogConfig, RtuInputConfig, RtuLinkageRule, RtuRelayConfig } from '../../params/rtuRecords'
import { RtuDiscreteMonitorMode, RtuEventSourceIndex, RtuRelayAction } from './rtuEnums'

export interface RtuRuleModel {
  relays: RtuRelayConfig[]
  analogs: RtuAnalogConfig[]
  inputs: RtuInputConfig[]
  heartbeat_interval: number
}

type Loose = Record<string, unknown>

export const HEARTBEAT_MIN_S = 10
export const HEARTBEAT_MAX_S = 86400
const HEARTBEAT_DEFAULT_S = 60
const HYSTERESIS_DEFAULT = 50

const entry = (list: unknown, index: number): Loose =>
  Array.isArray(list) && list[index] !== null && typeof list[index] === 'object' ? (list[index] as Loose) : {}
const firstDefined = (...values: unknown[]) => values.find((value) => value !== undefined && value !== null)
const numberOr = (value: unknown, fallback: number) => (Number.isFinite(Number(value)) && value !== null && value !== '' ? Number(value) : fallback)

function importRule(stored: Loose): RtuLinkageRule {
  const source_index = numberOr(stored.source_index, RtuEventSourceIndex.Ai1)
  return {
    enable: stored.enable === true,
    source_index,
    action: numberOr(stored.action, RtuRelayAction.On),
    change_flags: normalizeRtuChangeFlags(source_index, stored.change_flags),
  }
}

function importRelay(stored: Loose): RtuRelayConfig {
  const defaults = newRelayConfig()
  return {
    ...defaults,
    enabled: stored.enabled === undefined ? defaults.enabled : stored.enabled === true,
    default_mode: numberOr(stored.default_mode, defaults.default_mode),
    // Older trees named the remote switch `allow_remote` and held one `timer_ms` for both times.
    allow_remote_ctrl: firstDefined(stored.allow_remote_ctrl, stored.allow_remote, true) === true,
    timer_enabled: stored.timer_enabled === true,
    timer_action: numberOr(stored.timer_action, defaults.timer_action),
    timer_period_ms: numberOr(firstDefined(stored.timer_period_ms, stored.timer_ms), defaults.timer_period_ms),
    pulse_ms: numberOr(firstDefined(stored.pulse_ms, stored.timer_ms), defaults.pulse_ms),
    monitor_mode: normalizeDiscreteMonitorMode(stored.monitor_mode),
    change_flags: normalizeDiscreteChangeFlags(stored.change_flags),
    rules: Array.from({ length: RTU_RULES_PER_RELAY }, (_, rule) => importRule(entry(stored.rules, rule))),
  }
}

function importAnalog(stored: Loose, channel: number): RtuAnalogConfig {
  const defaults = rtuAnalogDefaults(channel)
  const range = analogSlotRange(channel)
  const limits = clampAnalogLimits(channel, firstDefined(stored.upper_limit, range.max), firstDefined(stored.lower_limit, range.min))
  return {
    enabled: stored.enabled === undefined ? true : stored.enabled === true,
    ...limits,
    delta_threshold: clampOrDefault(firstDefined(stored.delta_threshold, defaults.delta_threshold), 0, range.max, defaults.delta_threshold),
    hysteresis: clampOrDefault(firstDefined(stored.hysteresis, HYSTERESIS_DEFAULT), 0, RTU_HYSTERESIS_MAX, HYSTERESIS_DEFAULT),
    monitor_mode: clampAnalogMonitorMode(stored.monitor_mode),
  }
}

function importInput(stored: Loose): RtuInputConfig {
  return {
    enabled: stored.enabled === undefined ? newInputConfig().enabled : stored.enabled === true,
    monitor_mode: normalizeDiscreteMonitorMode(stored.monitor_mode),
    change_flags: normalizeDiscreteChangeFlags(stored.change_flags),
  }
}

const slots = <T>(make: (index: number) => T): T[] => Array.from({ length: RTU_SLOT_COUNT }, (_, i) => make(i))

/** The rule model of a parameter tree (the page's edited copy or the device's snapshot). */
export function importRtuRuleModel(config: unknown): RtuRuleModel {
  const tree = (config ?? {}) as Loose
  return {
    relays: slots((i) => importRelay(entry(tree.relays, i))),
    analogs: slots((i) => importAnalog(entry(tree.analogs, i), i)),
    inputs: slots((i) => importInput(entry(tree.inputs, i))),
    heartbeat_interval: clampOrDefault(firstDefined(tree.heartbeat_interval, HEARTBEAT_DEFAULT_S), HEARTBEAT_MIN_S, HEARTBEAT_MAX_S, HEARTBEAT_DEFAULT_S),
  }
}

/** Monitoring stays on only while it has a direction to watch. */
function exportDiscrete(mode: unknown, flags: unknown) {
  const watched = (Number(flags) & 3) !== 0
  return {
    monitor_mode: Number(mode) === RtuDiscreteMonitorMode.Change && watched ? RtuDiscreteMonitorMode.Change : RtuDiscreteMonitorMode.Off,
    change_flags: normalizeDiscreteChangeFlags(flags),
  }
}

const number0 = (value: unknown) => numberOr(value, 0)

/** The form written into the page's parameters and emitted with `update:config`. */
export function exportRtuRuleModel(model: RtuRuleModel): RtuRuleModel {
  return {
    relays: model.relays.map((relay) => ({
      enabled: relay.enabled === true,
      default_mode: number0(relay.default_mode),
      allow_remote_ctrl: relay.allow_remote_ctrl === true,
      timer_enabled: relay.timer_enabled === true,
      timer_action: number0(relay.timer_action),
      timer_period_ms: number0(relay.timer_period_ms),
      pulse_ms: number0(relay.pulse_ms),
      ...exportDiscrete(relay.monitor_mode, relay.change_flags),
      rules: relay.rules.map((rule) => ({
        enable: rule.enable === true,
        source_index: number0(rule.source_index),
        action: number0(rule.action),
        change_flags: normalizeRtuChangeFlags(rule.source_index, rule.change_flags),
      })),
    })),
    analogs: model.analogs.map((analog) => ({
      enabled: analog.enabled === true,
      upper_limit: number0(analog.upper_limit),
      lower_limit: number0(analog.lower_limit),
      delta_threshold: number0(analog.delta_threshold),
      hysteresis: number0(analog.hysteresis),
      monitor_mode: clampAnalogMonitorMode(analog.monitor_mode),
    })),
    inputs: model.inputs.map((input) => ({ enabled: input.enabled === true, ...exportDiscrete(input.monitor_mode, input.change_flags) })),
    heartbeat_interval: clampOrDefault(Number(model.heartbeat_interval) || HEARTBEAT_DEFAULT_S, HEARTBEAT_MIN_S, HEARTBEAT_MAX_S, HEARTBEAT_DEFAULT_S),
  }
}

export interface RuleValidationError {
  key: string
  params: Record<string, unknown>
}

const PULSE_ACTIONS: readonly number[] = [RtuRelayAction.PulseOn, RtuRelayAction.PulseOff, RtuRelayAction.PulseToggle]

/** The first fault of an export within the model's slots, or undefined when it may be written. */
export function validateRtuRuleExport(
  exported: RtuRuleModel,
  capabilities: RtuCapabilities,
  outputLabel: (slot: number) => string,
): RuleValidationError | undefined {
  for (const slot of capabilities.analogSlots) {
    const { upper_limit, lower_limit } = exported.analogs[slot]!
    if (!(Number.isFinite(upper_limit) && Number.isFinite(lower_limit) && upper_limit > lower_limit)) {
      return { key: 'rtu_config.analog.limit_order_error', params: { id: slot + 1 } }
    }
  }
  for (const slot of capabilities.outputSlots) {
    const relay = exported.relays[slot]!
    if (relay.timer_enabled && PULSE_ACTIONS.includes(relay.timer_action) && !(Number.isFinite(relay.pulse_ms) && relay.pulse_ms < relay.timer_period_ms)) {
      return { key: 'rtu_config.relay.timer_pulse_conflict_error', params: { channel: outputLabel(slot) } }
    }
  }
  return undefined
}
