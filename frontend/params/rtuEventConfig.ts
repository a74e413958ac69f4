// The RTU shape of the parameter tree: four relays with four linkage rules each, four analog
// channels, four digital inputs and the heartbeat interval, with the defaults a new record gets;
// and the normalisations that keep mode and flag bytes within what the device understands.
import {
  isAnalogEventSource,
  RtuAnalogChangeFlag,
  RtuDiscreteChangeFlag,
  RtuDiscreteMonitorMode,
  RtuEventSourceIndex,
  RtuRelayAction,
  RtuRelayRestoreMode,
} from '../components/rtu/rtuEnums'
import type { ProtocolParam } from './protocolParam'
import type { RtuAnalogConfig, RtuInputConfig, RtuLinkageRule, RtuRelayConfig } from './rtuRecords'

export const RTU_RULES_PER_RELAY = 4
export const RTU_HYSTERESIS_MAX = 500
/** Relays, analog channels and inputs an RTU record list always holds. */
export const RTU_SLOT_COUNT = 4
const DEFAULT_HEARTBEAT_INTERVAL_S = 60

export function newRelayConfig(): RtuRelayConfig {
  return {
    enabled: true,
    default_mode: RtuRelayRestoreMode.Off,
    allow_remote_ctrl: true,
    timer_enabled: false,
    timer_action: RtuRelayAction.Off,
    timer_period_ms: 1000,
    pulse_ms: 1000,
    monitor_mode: RtuDiscreteMonitorMode.Off,
    change_flags: RtuDiscreteChangeFlag.Both,
    rules: [],
  }
}

export function newLinkageRule(): RtuLinkageRule {
  return { enable: false, source_index: RtuEventSourceIndex.Ai1, action: RtuRelayAction.Off, change_flags: RtuAnalogChangeFlag.HighAlarm }
}

/** Channels 0 and 1 measure current (µA), 2 and 3 voltage (mV). */
export function rtuAnalogDefaults(channel: number): RtuAnalogConfig {
  const current = channel < 2
  return {
    enabled: true,
    upper_limit: current ? 20000 : 10000,
    lower_limit: current ? 4000 : 0,
    delta_threshold: current ? 1000 : 500,
    hysteresis: 50,
    monitor_mode: 0,
  }
}

export function newInputConfig(): RtuInputConfig {
  return { enabled: true, monitor_mode: RtuDiscreteMonitorMode.Off, change_flags: RtuDiscreteChangeFlag.Both }
}

function grow<T>(list: T[], length: number, create: (index: number) => T): void {
  while (list.length < length) list.push(create(list.length))
}

/** Gives the tree its RTU lists; existing entries stay as they are and lists are never cut. */
export function ensureRtuEventConfig(tree: ProtocolParam): ProtocolParam {
  if (!Array.isArray(tree.relays)) tree.relays = []
  if (!Array.isArray(tree.analogs)) tree.analogs = []
  if (!Array.isArray(tree.inputs)) tree.inputs = []
  grow(tree.relays, RTU_SLOT_COUNT, newRelayConfig)
  grow(tree.analogs, RTU_SLOT_COUNT, rtuAnalogDefaults)
  grow(tree.inputs, RTU_SLOT_COUNT, newInputConfig)
  if (typeof tree.heartbeat_interval !== 'number' || Number.isNaN(tree.heartbeat_interval)) tree.heartbeat_interval = DEFAULT_HEARTBEAT_INTERVAL_S
  for (const relay of tree.relays.slice(0, RTU_SLOT_COUNT)) {
    if (!Array.isArray(relay.rules)) relay.rules = []
    grow(relay.rules, RTU_RULES_PER_RELAY, newLinkageRule)
  }
  return tree
}

/** The rule `index mod 4` of relay `index div 4`; undefined beyond the tree's relays. */
export function relayRuleAt(tree: ProtocolParam, index: number): RtuLinkageRule | undefined {
  ensureRtuEventConfig(tree)
  return tree.relays[Math.floor(index / RTU_RULES_PER_RELAY)]?.rules[index % RTU_RULES_PER_RELAY]
}

function numberOr(value: unknown, fallback: number): number {
  const number = Number(value)
  return value === undefined || value === null || !Number.isFinite(number) ? fallback : number
}

/** The alarm bits of an analog channel: high, low and delta. */
export function clampAnalogMonitorMode(value: unknown): number {
  const number = Number(value)
  if (!Number.isFinite(number)) return 0
  return Math.max(0, Math.trunc(number)) & 7
}

export function normalizeDiscreteMonitorMode(value: unknown): number {
  return Number(value) === RtuDiscreteMonitorMode.Change ? RtuDiscreteMonitorMode.Change : RtuDiscreteMonitorMode.Off
}

/** Rising and falling edges; no edge at all means both. */
export function normalizeDiscreteChangeFlags(value: unknown, fallback: number = RtuDiscreteChangeFlag.Both): number {
  return (Math.trunc(numberOr(value, fallback)) & 3) || fallback
}

/** High and low alarm; a delta alarm alone cannot fire a rule, so it falls back to high. */
export function normalizeAnalogChangeFlags(value: unknown, fallback: number = RtuAnalogChangeFlag.HighAlarm): number {
  return (Math.trunc(numberOr(value, fallback)) & 3) || fallback
}

export function normalizeRtuChangeFlags(source: unknown, flags: unknown): number {
  return isAnalogEventSource(Number(source)) ? normalizeAnalogChangeFlags(flags) : normalizeDiscreteChangeFlags(flags)
}
