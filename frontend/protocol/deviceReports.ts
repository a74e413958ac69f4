// The device's reports that are not parameters: channel-scan progress, the notice of each
// LoRaWAN transmission, and the lifecycle counters. Each decoder answers undefined for data of
// the wrong shape; nothing is read past the data's end.
import { readU16BE, readU32BE } from './byteFields'
import { ChannelScanReportType, TX_NOTIFY_NEXT_HEARTBEAT_DISABLED, TX_NOTIFY_NEXT_HEARTBEAT_UNKNOWN } from './commands'

export type ChannelScanReport =
  | { frameType: 'status'; state: number; channel: number; sf: number; round: number; raw: number[] }
  | { frameType: 'result'; round: number; channel: number; sf: number; rssiAvg: number; raw: number[] }
  | { frameType: 'round_done'; round: number; channelStart: number; channelEnd: number; sfStart: number; sfEnd: number; raw: number[] }
  | { frameType: 'error'; error: number; raw: number[] }

const readU16LE = (data: readonly number[], i: number) => (data[i] as number) + (data[i + 1] as number) * 256
const signed = (byte: number) => (byte > 127 ? byte - 256 : byte)

export function decodeChannelScanReport(data: readonly number[]): ChannelScanReport | undefined {
  const raw = [...data]
  switch (data[0]) {
    case ChannelScanReportType.Status:
      if (data.length < 6) return undefined
      return { frameType: 'status', state: data[1]!, channel: data[2]!, sf: data[3]!, round: readU16LE(data, 4), raw }
    case ChannelScanReportType.Result:
      if (data.length < 6) return undefined
      // Newer devices put the average behind two more bytes.
      return { frameType: 'result', round: readU16LE(data, 1), channel: data[3]!, sf: data[4]!, rssiAvg: signed(data[data.length >= 8 ? 7 : 5]!), raw }
    case ChannelScanReportType.RoundDone:
      if (data.length < 7) return undefined
      return { frameType: 'round_done', round: readU16LE(data, 1), channelStart: data[3]!, channelEnd: data[4]!, sfStart: data[5]!, sfEnd: data[6]!, raw }
    case ChannelScanReportType.Error:
      if (data.length < 2) return undefined
      return { frameType: 'error', error: data[1]!, raw }
    default:
      return undefined
  }
}

export interface LorawanTxNotifyReport {
  port: number
  length: number
  ack: boolean
  nextHeartbeatMs?: number
  nextHeartbeatStatus: 'unknown' | 'disabled' | 'scheduled'
  /** ms since the epoch. */
  receivedAt: number
  nextHeartbeatAt?: number
  raw: number[]
}

export function decodeLorawanTxNotify(data: readonly number[], receivedAt: number): LorawanTxNotifyReport | undefined {
  if (data.length < 3) return undefined
  const nextHeartbeatMs = data.length >= 7 ? readU32BE(data, 3) : undefined
  const nextHeartbeatStatus =
    nextHeartbeatMs === undefined || nextHeartbeatMs === TX_NOTIFY_NEXT_HEARTBEAT_UNKNOWN
      ? 'unknown'
      : nextHeartbeatMs === TX_NOTIFY_NEXT_HEARTBEAT_DISABLED
        ? 'disabled'
        : 'scheduled'
  return {
    port: data[0]!,
    length: data[1]!,
    ack: data[2] !== 0,
    ...(nextHeartbeatMs !== undefined ? { nextHeartbeatMs } : {}),
    nextHeartbeatStatus,
    receivedAt,
    ...(nextHeartbeatStatus === 'scheduled' ? { nextHeartbeatAt: receivedAt + nextHeartbeatMs! } : {}),
    raw: [...data],
  }
}

export interface LifecycleStats {
  txCount: number
  txTimeoutCount: number
  rxCount: number
  joinAttemptCount: number
  joinSuccessCount: number
  activeTimeS: number
  lowPowerTimeS: number
  hardwareResetCount: number
  softwareResetCount: number
  watchdogResetCount: number
  factoryResetCount: number
  clearCount: number
  reserved: number
}

export const LIFECYCLE_STATS_LENGTH = 40

export function decodeLifecycleStats(data: readonly number[]): LifecycleStats | undefined {
  if (data.length !== LIFECYCLE_STATS_LENGTH) return undefined
  return {
    txCount: readU32BE(data, 0),
    txTimeoutCount: readU32BE(data, 4),
    rxCount: readU32BE(data, 8),
    joinAttemptCount: readU32BE(data, 12),
    joinSuccessCount: readU32BE(data, 16),
    activeTimeS: readU32BE(data, 20),
    lowPowerTimeS: readU32BE(data, 24),
    hardwareResetCount: readU16BE(data, 28),
    softwareResetCount: readU16BE(data, 30),
    watchdogResetCount: readU16BE(data, 32),
    factoryResetCount: readU16BE(data, 34),
    clearCount: readU16BE(data, 36),
    reserved: readU16BE(data, 38),
  }
}
