// The master's records: its public state, node slots, transactions, log entries, its two
// errors and its limits. Derived values are functions of the state so that the class and the
// Pinia store compute them the same way.

import { maskFromNodes, maskOfNode, type AtIdentity, type StatusReport, type UartSetting } from '../at'
import type { PrivateProtocolCandidate } from './privateProtocolCandidate'

/** Every wait of the master; tests shorten them. */
export const PRIVATE_PROTOCOL_TIMING = {
  /** After a local command and after each of its reply lines. */
  localReplyMs: 500,
  /** From a remote command to its accept line. */
  acceptMs: 500,
  /** From the accept to +DONE. */
  remoteMs: 150000,
  /** Before re-initialising after an unasked +READY. */
  reinitDelayMs: 50,
}
export type PrivateProtocolTiming = typeof PRIVATE_PROTOCOL_TIMING

export const POLL_INTERVAL = { defaultMs: 3000, lowestMs: 500, highestMs: 60000 }
export const DEFAULT_POLL_PAYLOAD = '0103000000044409'
export const LOG_LIMIT = 600
export const SUPPORTED_AT_VERSION = 1
export const INIT_ATTEMPTS = 3
export const NODE_COUNT = 16

export type ConnectionPhase = 'disconnected' | 'connecting' | 'initializing' | 'ready' | 'error'
export type SlaveState = 'unknown' | 'online' | 'error' | 'missing'
export type TransactionPhase = 'waiting_accept' | 'waiting_tx' | 'waiting_data' | 'waiting_done' | 'complete' | 'failed'
export type LogDirection = 'tx' | 'rx' | 'system' | 'diagnostic'

export interface PrivateProtocolLocalConfig {
  group: number | null
  range: number | null
  node: number | null
  uart: UartSetting | null
  responseTimeoutMs: number | null
  gapMs: number | null
  status: StatusReport | null
}

export interface PrivateProtocolSlave {
  node: number
  mask: string
  state: SlaveState
  group: number | null
  range: number | null
  uart: UartSetting | null
  responseTimeoutMs: number | null
  gapMs: number | null
  status: StatusReport | null
  configErrors: Record<string, string>
  lastDataHex: string
  lastDataBytes: number
  lastRequestId: string
  lastSeenAt: string
}

export interface PrivateProtocolTransaction {
  kind: 'SEND' | 'GET'
  command: string
  item?: string
  targetMask: string
  requestId: string
  phase: TransactionPhase
  respondedMask: string
  missingMask: string
  txStatus: string
  startedAt: string
  elapsedMs: number | null
  retries: number
  error: string
}

export interface PrivateProtocolLogEntry {
  id: number
  time: string
  direction: LogDirection
  line: string
}

export interface PrivateProtocolState {
  candidate: PrivateProtocolCandidate | null
  connectionPhase: ConnectionPhase
  connected: boolean
  connecting: boolean
  initializing: boolean
  initialized: boolean
  scanning: boolean
  polling: boolean
  lastError: string
  identity: Omit<AtIdentity, 'raw'> | null
  localConfig: PrivateProtocolLocalConfig
  slaves: PrivateProtocolSlave[]
  selectedNodes: number[]
  pollPayload: string
  pollIntervalMs: number
  logs: PrivateProtocolLogEntry[]
  activeTransaction: PrivateProtocolTransaction | null
  lastTransaction: PrivateProtocolTransaction | null
  lastScanAt: string
}

export function emptyLocalConfig(): PrivateProtocolLocalConfig {
  return { group: null, range: null, node: null, uart: null, responseTimeoutMs: null, gapMs: null, status: null }
}

export function freshSlave(node: number): PrivateProtocolSlave {
  return {
    node,
    mask: maskOfNode(node),
    state: 'unknown',
    group: null,
    range: null,
    uart: null,
    responseTimeoutMs: null,
    gapMs: null,
    status: null,
    configErrors: {},
    lastDataHex: '',
    lastDataBytes: 0,
    lastRequestId: '',
    lastSeenAt: '',
  }
}

export const freshSlaves = () => Array.from({ length: NODE_COUNT }, (_, index) => freshSlave(index + 1))

export function initialPrivateProtocolState(): PrivateProtocolState {
  return {
    candidate: null,
    connectionPhase: 'disconnected',
    connected: false,
    connecting: false,
    initializing: false,
    initialized: false,
    scanning: false,
    polling: false,
    lastError: '',
    identity: null,
    localConfig: emptyLocalConfig(),
    slaves: freshSlaves(),
    selectedNodes: [],
    pollPayload: DEFAULT_POLL_PAYLOAD,
    pollIntervalMs: POLL_INTERVAL.defaultMs,
    logs: [],
    activeTransaction: null,
    lastTransaction: null,
    lastScanAt: '',
  }
}

export const discoveredSlaves = (state: Pick<PrivateProtocolState, 'slaves'>) =>
  state.slaves.filter((slave) => slave.state === 'online' || slave.state === 'error')

export function discoveredMask(state: Pick<PrivateProtocolState, 'slaves'>): string {
  const nodes = discoveredSlaves(state).map((slave) => slave.node)
  return nodes.length === 0 ? '0000' : maskFromNodes(nodes)
}

export const selectedMask = (state: Pick<PrivateProtocolState, 'selectedNodes'>) =>
  state.selectedNodes.length === 0 ? '0000' : maskFromNodes(state.selectedNodes)

export const currentTransaction = (state: Pick<PrivateProtocolState, 'activeTransaction' | 'lastTransaction'>) =>
  state.activeTransaction ?? state.lastTransaction

/** The pause between polls as the master uses it: rounded and held within its bounds. */
export function normalizePollInterval(value: unknown): number {
  const number = Number(value)
  if (!Number.isFinite(number)) return POLL_INTERVAL.defaultMs
  return Math.min(POLL_INTERVAL.highestMs, Math.max(POLL_INTERVAL.lowestMs, Math.round(number)))
}

export class PrivateProtocolRestartError extends Error {
  constructor() {
    super('device restarted')
    this.name = 'PrivateProtocolRestartError'
  }
}

export class PrivateProtocolDisconnectedError extends Error {
  constructor() {
    super('serial disconnected')
    this.name = 'PrivateProtocolDisconnectedError'
  }
}

/** A connect that a disconnect or the page's leave stopped; it holds nothing afterwards. */
export class PrivateProtocolConnectCancelledError extends Error {
  constructor() {
    super('connect cancelled')
    this.name = 'PrivateProtocolConnectCancelledError'
  }
}

/** Any thrown value as an error: errors pass, texts become messages. */
export function asError(reason: unknown, fallback = 'private protocol error'): Error {
  if (reason instanceof Error) return reason
  const text = typeof reason === 'string' ? reason : (reason as { message?: unknown } | null)?.message
  return new Error(typeof text === 'string' && text !== '' ? text : fallback)
}

/** Local time of day with milliseconds, as the log and the slots show it. */
export function timeOfDay(ms: number): string {
  const date = new Date(ms)
  const two = (value: number) => String(value).padStart(2, '0')
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}.${String(date.getMilliseconds()).padStart(3, '0')}`
}
