// Texts of the RTU editor that depend on the board form: outputs are relays on one board and
// switched 12 V outputs on the other, and the source, action and restore options follow.
import type { RtuCapabilities } from '../../params/rtuCapabilities'
import { analogSlotRange } from '../../params/rtuCapabilities'
import type { RtuRuleModel } from './rtuRuleModel'
import type { SourceOption } from './rtuRuleEdits'
import { RtuEventSourceIndex } from './rtuEnums'

export type Translate = (key: string, params?: Record<string, unknown>) => string

export { outputKeys } from '../../params/rtuFieldLabels'

/** "继电器 1" on a relay board, "电压输出1" on a voltage-output board. */
export function outputLabel(capabilities: RtuCapabilities, slot: number, t: Translate): string {
  return capabilities.outputKind === 'power12v' ? t('rtu_config.output12v.channel', { id: slot + 1 }) : `${t('rtu_config.relay.title')} ${slot + 1}`
}

const ACTION_KEYS = ['off', 'on', 'toggle', 'pulse_on', 'pulse_off', 'pulse_toggle'] as const

/** The six actions in their number order (Off, On, Toggle, PulseOn, PulseOff, PulseToggle). */
export function actionOptions(capabilities: RtuCapabilities, t: Translate): Array<{ label: string; value: number }> {
  const base = capabilities.outputKind === 'power12v' ? 'rtu_config.output12v.action' : 'rtu_config.options.action'
  return ACTION_KEYS.map((key, value) => ({ label: t(`${base}.${key}`), value }))
}

export function actionLabel(capabilities: RtuCapabilities, action: number, t: Translate): string {
  return actionOptions(capabilities, t)[action]?.label ?? String(action)
}

export function restoreOptions(capabilities: RtuCapabilities, t: Translate) {
  const base = capabilities.outputKind === 'power12v' ? 'rtu_config.output12v.restore' : 'rtu_config.options.restore'
  return [
    { label: t(`${base}.off`), value: 0 },
    { label: t(`${base}.on`), value: 1 },
    { label: t(`${base}.last_state`), value: 2, disabled: true },
  ]
}

export function sourceLabel(option: SourceOption, t: Translate): string {
  const name = option.textParams ? t(option.textKey, option.textParams) : `${t(option.textKey)}${option.number}`
  return `${name} (${option.terminal})`
}

/** The summary of an analog trigger source's limits, or the unknown-source text. */
export function analogSourceSummary(model: RtuRuleModel, source: number, sourceText: string, t: Translate): string {
  const channel = source - RtuEventSourceIndex.Ai1
  const analog = model.analogs[channel]
  if (!analog) return t('rtu_config.shared.source_unknown')
  return t('rtu_config.shared.analog_source_summary', {
    source: sourceText,
    upper: analog.upper_limit,
    lower: analog.lower_limit,
    delta: analog.delta_threshold,
    hysteresis: analog.hysteresis,
    unit: analogSlotRange(channel).unit,
  })
}

/** The dialog name of a click group: output label, serial ports, analog or input channel. */
export function groupDialogName(capabilities: RtuCapabilities, group: string, t: Translate): string {
  if (group.startsWith('rt_')) return outputLabel(capabilities, Number(group.slice(3)) - 1, t)
  if (group === 'serial') return 'RS232 / RS485'
  const analog = /^(ai|av)(\d)$/.exec(group)
  if (analog) {
    const kind = analog[1] === 'ai' ? 'rtu_config.analog.sampling_i' : 'rtu_config.analog.sampling_v'
    return `${t(kind)}${t('rtu_config.analog.channel_suffix', { id: analog[2] })}`
  }
  return `${t('rtu_config.input.title')} ${group.slice(1)}`
}
