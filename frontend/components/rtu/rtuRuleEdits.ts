// How the editor's controls change the rule model: direction boxes of a monitored output or
// input, alarm boxes of an analog channel, the limit fields that keep lower below upper, the
// timer period shown in seconds, and the trigger source and condition of linkage rules and
// script events.
import { clampOrDefault } from '../../protocol/byteFields'
import { analogSlotRange, type RtuCapabilities } from '../../params/rtuCapabilities'
import { normalizeRtuChangeFlags } from '../../params/rtuEventConfig'
import type { RtuAnalogConfig, RtuInputConfig, RtuRelayConfig } from '../../params/rtuRecords'
import { isAnalogEventSource, RtuAnalogChangeFlag, RtuDiscreteChangeFlag, RtuDiscreteMonitorMode, RtuEventSourceIndex } from './rtuEnums'

type Discrete = Pick<RtuRelayConfig | RtuInputConfig, 'monitor_mode' | 'change_flags'>

export function isDirectionTicked(channel: Discrete, bit: number): boolean {
  return channel.monitor_mode === RtuDiscreteMonitorMode.Change && (channel.change_flags & bit) !== 0
}

/** Monitoring is on exactly while a direction is ticked. */
export function setDirection(channel: Discrete, bit: number, ticked: boolean): void {
  const current = channel.monitor_mode === RtuDiscreteMonitorMode.Change ? channel.change_flags & RtuDiscreteChangeFlag.Both : 0
  const flags = ticked ? current | bit : current & ~bit
  channel.change_flags = flags
  channel.monitor_mode = flags !== 0 ? RtuDiscreteMonitorMode.Change : RtuDiscreteMonitorMode.Off
}

export function setAnalogMonitorBit(analog: RtuAnalogConfig, bit: number, ticked: boolean): void {
  analog.monitor_mode = (ticked ? analog.monitor_mode | bit : analog.monitor_mode & ~bit) & RtuAnalogChangeFlag.All
}

export function upperLimitSpan(channel: number, analog: RtuAnalogConfig): { min: number; max: number } {
  const range = analogSlotRange(channel)
  return { min: Math.min(range.max, Math.max(range.min + 1, analog.lower_limit + 1)), max: range.max }
}

export function lowerLimitSpan(channel: number, analog: RtuAnalogConfig): { min: number; max: number } {
  const range = analogSlotRange(channel)
  return { min: range.min, max: Math.max(range.min, Math.min(range.max - 1, analog.upper_limit - 1)) }
}

/** The upper limit always stays within the range; the lower limit gives way when it would cross. */
export function setUpperLimit(channel: number, analog: RtuAnalogConfig, value: unknown): void {
  const range = analogSlotRange(channel)
  const span = upperLimitSpan(channel, analog)
  analog.upper_limit = clampOrDefault(value, span.min, span.max, range.max)
  if (analog.lower_limit >= analog.upper_limit) analog.lower_limit = Math.max(range.min, analog.upper_limit - 1)
}

export function setLowerLimit(channel: number, analog: RtuAnalogConfig, value: unknown): void {
  const range = analogSlotRange(channel)
  const span = lowerLimitSpan(channel, analog)
  analog.lower_limit = clampOrDefault(value, span.min, span.max, range.min)
  if (analog.upper_limit <= analog.lower_limit) analog.upper_limit = Math.min(range.max, analog.lower_limit + 1)
}

export function setDeltaThreshold(channel: number, analog: RtuAnalogConfig, value: unknown): void {
  const range = analogSlotRange(channel)
  analog.delta_threshold = clampOrDefault(value, 0, range.max, Math.min(1000, range.max))
}

export function setHysteresis(analog: RtuAnalogConfig, value: unknown): void {
  analog.hysteresis = clampOrDefault(value, 0, 500, 50)
}

export function timerPeriodSeconds(relay: RtuRelayConfig): number {
  const ms = Number(relay.timer_period_ms)
  return Number.isFinite(ms) && relay.timer_period_ms !== undefined ? Math.round(ms / 1000) : 1
}

export function setTimerPeriodSeconds(relay: RtuRelayConfig, seconds: unknown): void {
  relay.timer_period_ms = clampOrDefault(seconds, 1, 86400, 1) * 1000
}

/** The condition shown for a trigger: its flags within the pair, or the first option when none. */
export function shownCondition(source: number, flags: number): number {
  const masked = flags & 3
  if (masked !== 0) return masked
  return isAnalogEventSource(source) ? RtuAnalogChangeFlag.HighAlarm : RtuDiscreteChangeFlag.LowToHigh
}

/** The flags a trigger keeps when its source changes or it is switched on or off. */
export function renormalizedFlags(source: number, flags: number): number {
  return normalizeRtuChangeFlags(source, flags)
}

export type SourceKind = 'analog' | 'input' | 'output'

export function sourceKind(source: number): SourceKind {
  if (isAnalogEventSource(source)) return 'analog'
  return source <= RtuEventSourceIndex.Di4 ? 'input' : 'output'
}

export interface SourceOption {
  value: number
  /** Catalog key and its parameters, then the terminal name shown in parentheses. */
  textKey: string
  textParams?: Record<string, unknown>
  number: number
  terminal: string
}

/** Current, voltage and digital inputs of the model; script events also offer the outputs. */
export function triggerSourceOptions(capabilities: RtuCapabilities, withOutputs: boolean): SourceOption[] {
  const options: SourceOption[] = []
  capabilities.aiSlots.forEach((slot, k) =>
    options.push({ value: RtuEventSourceIndex.Ai1 + slot, textKey: 'rtu_config.options.source.current', number: k + 1, terminal: `AI${k + 1}` }),
  )
  capabilities.avSlots.forEach((slot, k) =>
    options.push({ value: RtuEventSourceIndex.Ai1 + slot, textKey: 'rtu_config.options.source.voltage', number: k + 1, terminal: `AV${k + 1}` }),
  )
  capabilities.inputSlots.forEach((slot) =>
    options.push({ value: RtuEventSourceIndex.Di1 + slot, textKey: 'rtu_config.options.source.input', number: slot + 1, terminal: `DI${slot + 1}` }),
  )
  if (withOutputs) {
    const power12v = capabilities.outputKind === 'power12v'
    capabilities.outputSlots.forEach((slot) =>
      options.push({
        value: RtuEventSourceIndex.Relay1 + slot,
        textKey: power12v ? 'rtu_config.output12v.channel' : 'rtu_config.relay.title',
        textParams: power12v ? { id: slot + 1 } : undefined,
        number: slot + 1,
        terminal: `DO${slot + 1}`,
      }),
    )
  }
  return options
}

export interface ConditionOption {
  value: number
  key: string
}

export function triggerConditionOptions(source: number, capabilities: RtuCapabilities): ConditionOption[] {
  const kind = sourceKind(source)
  if (kind === 'analog') {
    return [
      { value: RtuAnalogChangeFlag.HighAlarm, key: 'rtu_config.linkage.analog_change_high' },
      { value: RtuAnalogChangeFlag.LowAlarm, key: 'rtu_config.linkage.analog_change_low' },
      { value: RtuAnalogChangeFlag.RangeAlarm, key: 'rtu_config.linkage.analog_change_range' },
    ]
  }
  if (kind === 'input') {
    return [
      { value: RtuDiscreteChangeFlag.LowToHigh, key: 'rtu_config.input.direction_low_to_high' },
      { value: RtuDiscreteChangeFlag.HighToLow, key: 'rtu_config.input.direction_high_to_low' },
      { value: RtuDiscreteChangeFlag.Both, key: 'rtu_config.input.direction_both' },
    ]
  }
  const board = capabilities.outputKind === 'power12v' ? 'output12v' : 'relay'
  const [up, down] = board === 'relay' ? ['direction_open_to_closed', 'direction_closed_to_open'] : ['direction_off_to_on', 'direction_on_to_off']
  return [
    { value: RtuDiscreteChangeFlag.LowToHigh, key: `rtu_config.${board}.${up}` },
    { value: RtuDiscreteChangeFlag.HighToLow, key: `rtu_config.${board}.${down}` },
    { value: RtuDiscreteChangeFlag.Both, key: `rtu_config.${board}.direction_both` },
  ]
}
