// What the assistant's viewers show of a log record, and the line-settings text of its status
// light.

import type { TextSegment } from '../transportRecords'

export interface LogRow {
  id: number
  /** Local time, "YYYY-MM-DD HH:MM:SS.mmm". */
  time: string
  direction: 'rx' | 'tx' | 'sys'
  /** Upper-case hex pairs separated by one blank. */
  hex: string
  /** Printable bytes as characters, others as ".". */
  ascii: string
  time_diff?: string
  segments?: TextSegment[]
}

export interface LineSettings {
  port: string
  baud?: number
  data_bits?: number
  stop_bits?: number
  parity_bits?: number
}

const PARITY_LETTERS: Record<number, string> = { 0: 'N', 1: 'O', 2: 'E' }

/** "115200 / 8N1": missing values read as 115200, 8 and 1; an unknown parity as N. */
export function lineSettingsText(settings: LineSettings): string {
  const parity = PARITY_LETTERS[settings.parity_bits ?? 0] ?? 'N'
  return `${settings.baud || 115200} / ${settings.data_bits || 8}${parity}${settings.stop_bits || 1}`
}

/** The status light's tooltip: the state, then the port and line settings when a port is set. */
export function linkStatusText(stateText: string, settings: LineSettings): string {
  const port = settings.port.trim()
  return port ? `${stateText} · ${port} · ${lineSettingsText(settings)}` : stateText
}

/**
 * A segment's text as a row shows it: control characters other than line ends and tabs become
 * ".", as in the record's ASCII column, instead of a font's empty boxes.
 */
export function visibleText(text: string): string {
  return text.replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/g, '.')
}
