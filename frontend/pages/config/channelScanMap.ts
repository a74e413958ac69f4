// The band map's arithmetic, apart from its dialog: the channels and spreading factors of the
// device's region, the range the user may pick within them, the axes that widen to show results
// outside that range, and the bar of a cell, whose height and colour follow the average RSSI.
import type { ChannelScanRange } from '../../protocol/channelScan'
import { getByPath } from '../../shell/utils/dataPath'
import { channelFrequencies, hzToMhzText, sfOptionsForRegion } from '../../params/lorawanOptions'

export interface ChannelScanCell {
  round?: number
  channel: number
  sf: number
  rssiAvg: number
}

export interface CellBar {
  height: number
  color: string
  glow: string
  empty: boolean
}

const FALLBACK_SF_LIST = [7, 8, 9, 10, 11, 12]
const SF_BOUNDS = { min: 5, max: 12 }

/** Intensity thresholds with their colour and glow, strongest first; they are the legend's classes. */
const BAR_CLASSES = [
  { from: 0.84, inclusive: true, color: '#dc2626', glow: 'rgba(220, 38, 38, 0.18)' },
  { from: 0.56, inclusive: true, color: '#ea580c', glow: 'rgba(234, 88, 12, 0.16)' },
  { from: 0.28, inclusive: true, color: '#d97706', glow: 'rgba(217, 119, 6, 0.14)' },
  { from: 0.02, inclusive: false, color: '#059669', glow: 'rgba(5, 150, 105, 0.12)' },
] as const
const IDLE_BAR = { color: '#14b8a6', glow: 'rgba(20, 184, 166, 0.1)' }
const EMPTY_BAR: CellBar = { height: 3, color: '#14b8a6', glow: 'rgba(20, 184, 166, 0)', empty: true }

export const cellKey = (channel: number, sf: number) => `${channel}-${sf}`

export function scanRegion(config: unknown): number {
  const region = Number(getByPath(config, 'info.region'))
  return Number.isFinite(region) ? region : 0
}

/** The device's own channel plan in MHz texts, else its region's table. */
export function scanFrequencies(config: unknown): string[] {
  const ownPlan = getByPath(config, 'extend.extend_freq')
  if (Array.isArray(ownPlan) && ownPlan.length > 0) return ownPlan.map(hzToMhzText).filter((text) => text !== '')
  return [...channelFrequencies(scanRegion(config))]
}

export function scanSfList(region: unknown): number[] {
  const values = sfOptionsForRegion(region)
    .map((option) => Number(option.value))
    .filter((value) => Number.isFinite(value) && value >= SF_BOUNDS.min && value <= SF_BOUNDS.max)
  const unique = [...new Set(values)].sort((a, b) => a - b)
  return unique.length > 0 ? unique : [...FALLBACK_SF_LIST]
}

/** Rounded to an integer and held within the bounds; anything but a finite number gives the low bound. */
export function clampToRange(value: unknown, low: number, high: number): number {
  const number = typeof value === 'number' ? value : Number(value)
  if (value === null || value === '' || !Number.isFinite(number)) return low
  return Math.min(high, Math.max(low, Math.round(number)))
}

/** The range to send: clamped to what the region offers and sorted pairwise. */
export function normalizedScanRange(range: ChannelScanRange, maxChannel: number, sfMin: number, sfMax: number): ChannelScanRange {
  const channels = [clampToRange(range.channelStart, 0, maxChannel), clampToRange(range.channelEnd, 0, maxChannel)].sort((a, b) => a - b)
  const sfs = [clampToRange(range.sfStart, sfMin, sfMax), clampToRange(range.sfEnd, sfMin, sfMax)].sort((a, b) => a - b)
  return { channelStart: channels[0]!, channelEnd: channels[1]!, sfStart: sfs[0]!, sfEnd: sfs[1]! }
}

function spanOf(values: number[]): number[] {
  const low = Math.min(...values)
  const high = Math.max(...values)
  return Array.from({ length: high - low + 1 }, (_, index) => low + index)
}

/** The chosen range widened to every result that lies outside it. */
export function scanAxes(
  range: ChannelScanRange,
  latest: Record<string, ChannelScanCell>,
  maxChannel: number,
  sfMin: number,
  sfMax: number,
): { channels: number[]; sfs: number[] } {
  const cells = Object.values(latest)
  return {
    channels: spanOf([
      clampToRange(range.channelStart, 0, maxChannel),
      clampToRange(range.channelEnd, 0, maxChannel),
      ...cells.map((cell) => cell.channel),
    ]),
    sfs: spanOf([clampToRange(range.sfStart, sfMin, sfMax), clampToRange(range.sfEnd, sfMin, sfMax), ...cells.map((cell) => cell.sf)]),
  }
}

export function cellBar(cell: ChannelScanCell | undefined): CellBar {
  if (cell === undefined || !Number.isFinite(cell.rssiAvg)) return EMPTY_BAR
  const intensity = Math.min(1, Math.max(0, (cell.rssiAvg + 125) / 40))
  const found = BAR_CLASSES.find(({ from, inclusive }) => (inclusive ? intensity >= from : intensity > from)) ?? IDLE_BAR
  return { height: Math.max(3, Math.round(5 + 44 * intensity)), color: found.color, glow: found.glow, empty: false }
}

/** The rounded mean of the shown cells with its unit, "--" when there are none. */
export function averageRssiText(cells: Record<string, ChannelScanCell>): string {
  const values = Object.values(cells).map((cell) => cell.rssiAvg)
  if (values.length === 0) return '--'
  return `${Math.round(values.reduce((sum, value) => sum + value, 0) / values.length)} dBm`
}
