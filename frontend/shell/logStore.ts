// The in-page log of the device sessions, newest first, for the log panels of the pages.
import { defineStore } from 'pinia'
import { ref, shallowRef } from 'vue'

export type LogEntryType = 'info' | 'warn' | 'error' | 'rx' | 'tx'

export interface LogEntry {
  type: LogEntryType
  message: string
  /** rx/tx only: the frame's detail as the protocol engine gives it. */
  data?: string
  /** rx/tx only: the command's label or description. */
  commandName?: string
  /** HH:MM:SS.mmm, local time, 24-hour clock. */
  time: string
}

export const LOG_STORE_MAX_ENTRIES = 1000

const twoDigits = (value: number) => String(value).padStart(2, '0')

// Put together by hand: a locale's time format builds a formatter on every call, which a device
// read that logs every frame pays for on the page's only thread.
export function logTimeText(date: Date = new Date()): string {
  const clock = `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}:${twoDigits(date.getSeconds())}`
  return `${clock}.${String(date.getMilliseconds()).padStart(3, '0')}`
}

export const useLogStore = defineStore('logStore', () => {
  // Entries never change once added, so the list is replaced rather than made deeply
  // reactive: a busy device session adds many lines a second.
  const entries = shallowRef<LogEntry[]>([])
  const maxEntries = ref(LOG_STORE_MAX_ENTRIES)

  function addLog(entry: Omit<LogEntry, 'time'> & { time?: string }): void {
    const kept = entries.value.length >= maxEntries.value ? entries.value.slice(0, maxEntries.value - 1) : entries.value
    entries.value = [{ ...entry, time: logTimeText() }, ...kept]
  }

  const info = (message: string) => addLog({ type: 'info', message })
  const warn = (message: string) => addLog({ type: 'warn', message })
  const error = (message: string) => addLog({ type: 'error', message })
  const rx = (message: string, data?: string, commandName?: string) => addLog({ type: 'rx', message, data, commandName })
  const tx = (message: string, data?: string, commandName?: string) => addLog({ type: 'tx', message, data, commandName })

  function clear(): void {
    entries.value = []
  }

  return { entries, maxEntries, addLog, info, warn, error, rx, tx, clear }
})
