// Region-dependent LoRaWAN choices: spreading factors and the RX2 and uplink channel frequencies.
// A device's own channel plan (`extend.extend_freq`) replaces the region's row when it has one.
import type { FieldOption } from './fieldOption'
import { LorawanRegion } from './regions'

const DEFAULT_SF_OPTIONS: readonly FieldOption[] = [
  { value: 12, label: 'SF12(DR0)' },
  { value: 11, label: 'SF11(DR1)' },
  { value: 10, label: 'SF10(DR2)' },
  { value: 9, label: 'SF9(DR3)' },
  { value: 8, label: 'SF8(DR4)' },
  { value: 7, label: 'SF7(DR5)' },
]

/** 140 stands for SF12 at DR8: shown when a device reports it, never offered. */
const SF12_DR8: FieldOption = { value: 140, label: 'SF12(DR8)', inactive: true }

export const SF_OPTIONS = {
  default: DEFAULT_SF_OPTIONS,
  [LorawanRegion.Au915]: [...DEFAULT_SF_OPTIONS, SF12_DR8],
  [LorawanRegion.Us915]: [...DEFAULT_SF_OPTIONS.filter((option) => option.value <= 10), SF12_DR8],
} as const

export function sfOptionsForRegion(region: unknown): readonly FieldOption[] {
  const code = Number(region)
  if (code === LorawanRegion.Au915) return SF_OPTIONS[LorawanRegion.Au915]
  if (code === LorawanRegion.Us915) return SF_OPTIONS[LorawanRegion.Us915]
  return SF_OPTIONS.default
}

/** count texts in MHz, start + i * step, each with `decimals` decimals. */
export function frequencySeries(count: number, start: number, step: number, decimals = 1): string[] {
  return Array.from({ length: count }, (_, i) => (start + i * step).toFixed(decimals))
}

export const RX2_FREQUENCY_TABLES: Readonly<Partial<Record<LorawanRegion, readonly string[]>>> = {
  [LorawanRegion.As923]: ['923.2'],
  [LorawanRegion.As923V1]: ['921.4'],
  [LorawanRegion.As923V2]: ['916.6'],
  [LorawanRegion.As923V3]: ['917.3'],
  [LorawanRegion.Au915]: frequencySeries(8, 923.3, 0.6),
  [LorawanRegion.Cn470]: frequencySeries(48, 500.3, 0.2),
  [LorawanRegion.Cn779]: frequencySeries(1, 786, 0),
  [LorawanRegion.Eu433]: ['434.665'],
  [LorawanRegion.Eu868]: ['869.525'],
  [LorawanRegion.Kr920]: ['921.9'],
  [LorawanRegion.In865]: ['866.55'],
  [LorawanRegion.Us915]: frequencySeries(8, 923.3, 0.6),
  [LorawanRegion.Ru864]: ['869.1'],
}

export const CHANNEL_FREQUENCY_TABLES: Readonly<Partial<Record<LorawanRegion, readonly string[]>>> = {
  [LorawanRegion.As923]: frequencySeries(66, 915.0, 0.2),
  [LorawanRegion.As923V1]: frequencySeries(16, 920.0, 0.2),
  [LorawanRegion.As923V2]: frequencySeries(31, 915.0, 0.2),
  [LorawanRegion.As923V3]: frequencySeries(15, 917.1, 0.2),
  [LorawanRegion.Au915]: frequencySeries(64, 915.2, 0.2),
  [LorawanRegion.Cn470]: frequencySeries(96, 470.3, 0.2),
  [LorawanRegion.Cn779]: frequencySeries(8, 917.1, 0.2),
  [LorawanRegion.Eu433]: ['433.175'],
  [LorawanRegion.Eu868]: frequencySeries(32, 863.1, 0.2),
  [LorawanRegion.Kr920]: frequencySeries(16, 920.9, 0.2),
  [LorawanRegion.In865]: ['865.0625', '865.4025', '865.985'],
  [LorawanRegion.Us915]: frequencySeries(64, 902.3, 0.2),
  [LorawanRegion.Ru864]: frequencySeries(8, 868.9, 0.2),
}

export function rx2ChannelOptions(region: unknown): FieldOption[] {
  const row = RX2_FREQUENCY_TABLES[Number(region) as LorawanRegion] ?? []
  return row.map((frequency, index) => ({ value: index, label: `${index} (${frequency})` }))
}

export function channelFrequencies(region: unknown): readonly string[] {
  return CHANNEL_FREQUENCY_TABLES[Number(region) as LorawanRegion] ?? []
}

/** MHz with at most 4 decimals and no trailing zeros; empty for anything but a positive number. */
export function hzToMhzText(hz: unknown): string {
  const value = Number(hz)
  if (!Number.isFinite(value) || value <= 0) return ''
  return String(Number((value / 1_000_000).toFixed(4)))
}

interface ChannelPlanSource {
  info?: { region?: unknown } | null
  extend?: { extend_freq?: unknown } | null
}

export function channelFrequencyText(config: ChannelPlanSource | null | undefined, channel: unknown): string {
  const n = Number(channel)
  if (!Number.isFinite(n) || n < 0) return ''
  const ownPlan = config?.extend?.extend_freq
  if (Array.isArray(ownPlan) && ownPlan.length > 0) return hzToMhzText(ownPlan[n])
  return channelFrequencies(config?.info?.region)[n] ?? ''
}
