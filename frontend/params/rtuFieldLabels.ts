// The catalog keys under which the RTU board's settings dialogs show each field of a record. A
// record is written whole, so its change carries the labels of the fields that differ: a message
// about it then names what the technician changed, as the dialog marks it.
import type { RtuCapabilities } from './rtuCapabilities'
import type { RtuComparableForm } from './rtuComparableForm'

type Labels<T> = Readonly<Record<keyof T, string>>
type RelayGeneral = RtuComparableForm['relays'][number]['general']
type ScriptSlot = RtuComparableForm['script'][number]

/** The catalog branch of the board's outputs: relays, or switched 12 V outputs. */
export const outputKeys = (capabilities: RtuCapabilities) => (capabilities.outputKind === 'power12v' ? 'rtu_config.output12v' : 'rtu_config.relay')

/** In the order of the output dialog's tabs: output control, active report, timer. */
export function relayFieldLabels(capabilities: RtuCapabilities): Labels<RelayGeneral> {
  const own = outputKeys(capabilities)
  return {
    enabled: `${own}.enabled`,
    allow_remote_ctrl: `${own}.allow_remote`,
    default_mode: `${own}.default_mode`,
    pulse_ms: `${own}.pulse_ms`,
    monitor_mode: 'rtu_config.relay.monitor_mode',
    change_flags: 'rtu_config.relay.monitor_mode',
    timer_enabled: `${own}.tabs.timer`,
    timer_action: 'rtu_config.relay.timer_action',
    timer_period_ms: 'rtu_config.relay.timer_period_ms',
  }
}

/** In the order of the analog dialog: sampling, then its report and the limits it decides by. */
export const ANALOG_FIELD_LABELS: Labels<RtuComparableForm['analogs'][number]> = {
  enabled: 'rtu_config.analog.sampling_enable',
  monitor_mode: 'rtu_config.analog.monitor_mode',
  upper_limit: 'rtu_config.analog.upper_limit',
  lower_limit: 'rtu_config.analog.lower_limit',
  delta_threshold: 'rtu_config.analog.delta_threshold',
  hysteresis: 'rtu_config.analog.hysteresis',
}

export const INPUT_FIELD_LABELS: Labels<RtuComparableForm['inputs'][number]> = {
  enabled: 'rtu_config.input.enabled',
  monitor_mode: 'rtu_config.input.monitor_mode',
  change_flags: 'rtu_config.input.monitor_mode',
}

/** The period's 0 is the periodic trigger switched off, so both show under that trigger. */
export const SCRIPT_FIELD_LABELS: Labels<ScriptSlot> = {
  script: 'fields.script.script',
  hex: 'fields.script.script',
  is_open: 'fields.script.is_open',
  period: 'rtu_config.serial_script.period_title',
  port: 'fields.script.port',
}

export const HEARTBEAT_INTERVAL_LABEL = 'rtu_config.heartbeat_interval'
export const SCRIPT_EVENT_LABEL = 'rtu_config.serial_script.event_title'
/** A linkage rule is shown whole, by its number within its output ("rule" of the output's scope). */
export const LINKAGE_RULE_LABEL = 'rtu_config.linkage.rule_number'

/** The labels of the fields that differ between the two records, in the order of the labels. */
export function changedFieldLabels<T extends object>(before: T, after: T, labels: Labels<T>): string[] {
  const keys = Object.keys(labels) as (keyof T)[]
  return keys.filter((key) => JSON.stringify(before[key]) !== JSON.stringify(after[key])).map((key) => labels[key])
}
