// What the Bluetooth page's log view shows of the in-page log: the oldest entry first, frames as
// hex or as printable characters. Log data is device data, so it is only ever shown as text.
import { hexTextToBytes } from '../../protocol/textBytes'
import type { LogEntry } from '../../shell/logStore'

export type LogView = 'hex' | 'ascii'

/** Within this distance of the bottom the list counts as at its end and follows new rows. */
export const LOG_FOLLOW_SLACK_PX = 48

export interface LogRow {
  tag: string
  type: LogEntry['type']
  time: string
  commandName: string
  payload: string
}

function printable(data: string): string {
  try {
    return hexTextToBytes(data)
      .map((byte) => (byte >= 32 && byte <= 126 ? String.fromCharCode(byte) : '.'))
      .join('')
  } catch {
    return data
  }
}

export function logPayload(entry: LogEntry, view: LogView): string {
  if (entry.data) return view === 'hex' ? entry.data : printable(entry.data)
  return entry.message ?? ''
}

/** The store keeps the newest first; the view lists the oldest first. */
export function logRows(entries: readonly LogEntry[], view: LogView): LogRow[] {
  return [...entries].reverse().map((entry) => ({
    tag: entry.type.toUpperCase(),
    type: entry.type,
    time: entry.time,
    commandName: entry.commandName ?? '',
    payload: logPayload(entry, view),
  }))
}

export function isAtEnd(scrollTop: number, clientHeight: number, scrollHeight: number): boolean {
  return scrollHeight - (scrollTop + clientHeight) <= LOG_FOLLOW_SLACK_PX
}
