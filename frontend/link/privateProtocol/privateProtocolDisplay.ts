// How the private-protocol page words the master's state: labels and tones by phase, and the
// texts of UART settings, timings, STATUS reports and configuration errors. Keys are relative to
// desktop.privateProtocol.

import type { StatusReport, UartSetting } from '../at'
import type { ConnectionPhase, PrivateProtocolSlave, SlaveState, TransactionPhase } from './privateProtocolRecords'

export const NOT_AVAILABLE = '—'

export const CONNECTION_LABEL_KEYS: Record<ConnectionPhase, string> = {
  disconnected: 'connection.disconnected',
  connecting: 'connection.connecting',
  initializing: 'connection.initializing',
  ready: 'connection.ready',
  error: 'connection.initFailed',
}

export type Tone = 'success' | 'warning' | 'danger' | 'muted'

export function connectionTone(phase: ConnectionPhase): Tone {
  if (phase === 'ready') return 'success'
  if (phase === 'error') return 'danger'
  if (phase === 'connecting' || phase === 'initializing') return 'warning'
  return 'muted'
}

export const SLAVE_STATE_KEYS: Record<SlaveState, string> = {
  online: 'slaves.online',
  missing: 'slaves.offline',
  error: 'errors.remoteConfigFailed',
  unknown: 'slaves.unknown',
}

/**
 * The colour of a node's state. A scan marks every node that did not answer as missing, most of
 * them nodes that were never installed: only a node that answered once and then went quiet is a
 * fault worth the amber, a node never seen keeps the neutral tone.
 */
export type SlaveTone = SlaveState | 'unseen'

export function slaveTone(slave: Pick<PrivateProtocolSlave, 'state' | 'lastSeenAt'>): SlaveTone {
  return slave.state === 'missing' && slave.lastSeenAt === '' ? 'unseen' : slave.state
}

export const TRANSACTION_PHASE_KEYS: Record<TransactionPhase, string> = {
  waiting_accept: 'transaction.pending',
  waiting_tx: 'transaction.sending',
  waiting_data: 'transaction.waiting',
  waiting_done: 'transaction.waiting',
  complete: 'transaction.success',
  failed: 'transaction.failed',
}

export const LOG_DIRECTION_KEYS = { tx: 'logs.tx', rx: 'logs.rx', system: 'logs.system', diagnostic: 'logs.diagnostic' } as const

export function uartText(uart: UartSetting | null | undefined): string {
  return uart ? `${uart.baud} / ${uart.dataBits}${uart.parity}${uart.stopBits}` : NOT_AVAILABLE
}

export function timingText(responseTimeoutMs: number | null | undefined, gapMs: number | null | undefined): string {
  const response = responseTimeoutMs == null ? NOT_AVAILABLE : `${responseTimeoutMs} ms`
  const gap = gapMs == null ? NOT_AVAILABLE : gapMs === 0 ? 'AUTO' : `${gapMs} ms`
  return `${response} / ${gap}`
}

export function statusText(status: StatusReport | null | undefined): string {
  if (!status) return NOT_AVAILABLE
  const counters = Object.entries(status.counters).map(([key, value]) => `${key}=${value}`)
  return [`CONFIG=${status.config ?? '?'}`, `FLASH=${status.flash ?? '?'}`, ...counters].join(' · ')
}

export function configErrorsText(configErrors: Record<string, string>): string {
  return Object.entries(configErrors)
    .map(([item, failure]) => `${item}:${failure}`)
    .join(' · ')
}
