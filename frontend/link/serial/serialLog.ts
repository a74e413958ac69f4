// The serial session's log: every received, sent and system record, numbered for the session's
// life. It keeps the newest LOG_CAPACITY records; older ones are dropped and counted, so the view
// and a saved log can say that their start is missing instead of silently lacking it.

import { formatTimestamp } from '../../shell/utils/timeText'
import type { LogRow } from '../assistant/logRows'
import type { TextSegment } from '../transportRecords'

export const LOG_CAPACITY = 20000
/**
 * The log trims in steps: it may run this many records over its capacity before the oldest go,
 * so a fast device does not shift the whole list for every new line.
 */
const TRIM_STEP = 2000

export type SerialLogRecord = LogRow

/**
 * Makes the list a log goes on in after dropping its oldest `excess` records. A watched list
 * needs its own: removing from the front of one in place reports every shifted index to its
 * watchers, tens of milliseconds for a full log, where a fresh list is reported once.
 */
export type TrimmedLogList = (records: SerialLogRecord[], excess: number) => SerialLogRecord[]

export interface SerialLog {
  records: SerialLogRecord[]
  /** Records dropped from the front since the last clear. */
  dropped: number
  nextId: number
  trimmedList: TrimmedLogList
}

export function emptySerialLog(trimmedList: TrimmedLogList = (records, excess) => records.slice(excess)): SerialLog {
  return { records: [], dropped: 0, nextId: 1, trimmedList }
}

function spacedHex(hex: string): string {
  return (hex.replace(/\s+/g, '').toUpperCase().match(/.{1,2}/g) ?? []).join(' ')
}

function printable(hex: string): string {
  const compact = hex.replace(/\s+/g, '')
  if (compact.length % 2 !== 0) return ''
  let text = ''
  for (let index = 0; index < compact.length; index += 2) {
    const byte = Number.parseInt(compact.slice(index, index + 2), 16)
    text += byte >= 32 && byte <= 126 ? String.fromCharCode(byte) : '.'
  }
  return text
}

export function appendLogRecord(
  log: SerialLog,
  entry: { direction: LogRow['direction']; hex: string; time?: string; segments?: TextSegment[]; time_diff?: string },
  capacity = LOG_CAPACITY,
): SerialLogRecord {
  const record: SerialLogRecord = {
    id: log.nextId,
    time: entry.time || formatTimestamp(),
    direction: entry.direction,
    hex: spacedHex(entry.hex),
    ascii: printable(entry.hex),
  }
  if (entry.time_diff !== undefined) record.time_diff = entry.time_diff
  if (entry.segments !== undefined) record.segments = entry.segments
  log.nextId += 1
  log.records.push(record)
  if (log.records.length >= capacity + Math.min(TRIM_STEP, capacity)) {
    const excess = log.records.length - capacity
    log.records = log.trimmedList(log.records, excess)
    log.dropped += excess
  }
  return record
}

/** Empties the log's list in place: clearing reports only the length to its watchers. */
export function clearSerialLog(log: SerialLog): void {
  log.records.splice(0)
  log.dropped = 0
}

/** A system record of a text, as the log shows connect and disconnect. */
export function textAsHex(text: string): string {
  return Array.from(new TextEncoder().encode(text), (byte) => byte.toString(16).padStart(2, '0')).join('')
}

/** The saved log: one line per record; a first line tells how many earlier records were dropped. */
export function savedLogText(log: SerialLog): string {
  const lines = log.records.map((record) => `[${record.time}] [${record.direction.toUpperCase()}] ${record.ascii}\n`)
  if (log.dropped > 0) lines.unshift(`[${log.dropped} earlier records were dropped from the session log]\n`)
  return lines.join('')
}
