// The front end's diagnostics: one line per call, written into the day's log file through the
// shell's log command. User-facing messages go through the notices instead.
import type { App } from 'vue'
import { invoke } from './bridge'
import { formatIsoTimestamp } from './utils/timeText'
import { withTimeout } from './utils/timing'

/** Level numbers of the shell's logging plugin. */
export const LOG_LEVELS = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const
export type LogLevel = keyof typeof LOG_LEVELS

export const LOG_COMMAND = 'plugin:log|log'
/** A log call that has not answered by then is given up, so the lines after it still go out. */
export const LOG_CALL_LIMIT = { ms: 5000 }
/** Lines that may wait for the back end; beyond it the oldest waiting ones go and are counted. */
export const LOG_QUEUE_LIMIT = { lines: 10_000 }
/** Lines one call carries at most (the back end takes up to 1000). */
export const LOG_BATCH_LIMIT = { lines: 200 }

function formatValue(value: unknown): string {
  if (typeof value !== 'object' || value === null) return String(value)
  if (value instanceof Error) return `Error: ${value.message}\n${value.stack ?? ''}`
  if (value instanceof Date) return formatIsoTimestamp(value)
  try {
    return JSON.stringify(value, null, 2)
  } catch {
    try {
      // Drops the object's own toJSON, which may be what failed.
      return JSON.stringify({ ...value }, null, 2)
    } catch {
      return '[Complex Object]'
    }
  }
}

/** Joins the values' texts with single blanks; never throws. */
export function formatLogLine(...values: unknown[]): string {
  return values.map(formatValue).join(' ')
}

/**
 * Where the level method was called from: two frames above the sending function (the sending
 * function itself, then the level method).
 */
function callerLocation(): string | undefined {
  const frames = (new Error().stack ?? '').split('\n').filter((line) => /^\s+at /.test(line) || /@/.test(line))
  const frame = frames[3]
  if (frame === undefined) return undefined
  const chrome = /^\s*at (?:(.+?) \()?(.+?):(\d+):(\d+)\)?$/.exec(frame)
  if (chrome !== null) return `${chrome[1] ?? '<anonymous>'}@${chrome[2]}:${chrome[3]}:${chrome[4]}`
  const gecko = /^(.*)@(.+?):(\d+):(\d+)$/.exec(frame)
  if (gecko !== null) return `${gecko[1] || '<anonymous>'}@${gecko[2]}:${gecko[3]}:${gecko[4]}`
  return undefined
}

// One call at a time, in call order: the file keeps that order, and a burst of lines (a device
// read logs every reply) never takes all of the page's connections to the back end, which would
// hold the device's own commands up behind it. The lines that waited while a call was on its
// way leave together in the next call: each call costs the page's only thread more than the
// lines it carries, and a read's lines would otherwise each pay it between two replies.
const waitingLines: Record<string, unknown>[] = []
let lineInFlight = false
let droppedLines = 0

/** The lines to send next: a count of dropped lines stands where they would have been. */
function nextLines(): Record<string, unknown>[] {
  const lines: Record<string, unknown>[] = []
  if (droppedLines > 0 && waitingLines.length > 0) {
    lines.push({ level: LOG_LEVELS.warn, message: `${droppedLines} log lines were dropped: the log could not keep up` })
    droppedLines = 0
  }
  lines.push(...waitingLines.splice(0, LOG_BATCH_LIMIT.lines - lines.length))
  return lines
}

function sendNextLines(): void {
  const lines = nextLines()
  lineInFlight = lines.length > 0
  if (lines.length === 0) return
  const args = lines.length === 1 ? lines[0]! : { lines }
  // A failing log call is reported to the console only: through the logger it would cause
  // one more failing call for each failure.
  withTimeout(invoke(LOG_COMMAND, args), LOG_CALL_LIMIT.ms, 'log call timed out')
    .catch((reason: unknown) => console.error('Log call failed:', reason, lines.map((line) => line.message).join('\n')))
    .finally(sendNextLines)
}

function send(level: LogLevel, values: unknown[]): void {
  const args: Record<string, unknown> = { level: LOG_LEVELS[level], message: formatLogLine(...values) }
  const location = callerLocation()
  if (location !== undefined) args.location = location
  if (waitingLines.length >= LOG_QUEUE_LIMIT.lines) {
    waitingLines.shift()
    droppedLines += 1
  }
  waitingLines.push(args)
  if (!lineInFlight) sendNextLines()
}

function sendTrace(values: unknown[]) {
  send('trace', values)
}
function sendDebug(values: unknown[]) {
  send('debug', values)
}
function sendInfo(values: unknown[]) {
  send('info', values)
}
function sendWarn(values: unknown[]) {
  send('warn', values)
}
function sendError(values: unknown[]) {
  send('error', values)
}

export interface Logger {
  format(...values: unknown[]): string
  trace(...values: unknown[]): void
  debug(...values: unknown[]): void
  info(...values: unknown[]): void
  warn(...values: unknown[]): void
  error(...values: unknown[]): void
  install(app: App): void
}

/** Plain text of a rejection reason: an error as "Class: message", anything else as text. */
function reasonText(reason: unknown): string {
  if (reason instanceof Error) return `${reason.name}: ${reason.message}`
  return String(reason)
}

export const $log: Logger = {
  format: formatLogLine,
  trace: (...values) => sendTrace(values),
  debug: (...values) => sendDebug(values),
  info: (...values) => sendInfo(values),
  warn: (...values) => sendWarn(values),
  error: (...values) => sendError(values),
  install(app: App) {
    app.config.errorHandler = (error, _instance, info) => {
      const message = error instanceof Error ? error.message : String(error)
      $log.error(`Vue错误: ${message} | ${info}`)
    }
    window.addEventListener('error', (event) => {
      $log.error(`JavaScript错误: ${event.message} at ${event.filename}:${event.lineno}`)
    })
    window.addEventListener('unhandledrejection', (event) => {
      $log.error(`Promise错误: ${reasonText(event.reason)}`)
    })
    app.config.globalProperties.$log = $log
    ;(window as unknown as { $log: Logger }).$log = $log
  },
}

declare module 'vue' {
  interface ComponentCustomProperties {
    $log: Logger
  }
}
