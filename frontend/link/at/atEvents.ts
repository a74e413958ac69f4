// What one received AT line means, as the master consumes it. `raw` is always the line without
// its CR LF; request ids come both as a number and as their two upper-case hex digits.

import type { AtConfigStatus, AtErrorReply, AtItem, AtLocalField, AtRemoteKind, AtTxError } from './atConstants'
import type { StatusReport, UartSetting } from './atFields'

export interface AtIdentity {
  role: 'MASTER' | 'SLAVE'
  model: string
  firmwareVersion: string
  atVersion: number
  raw: string
}

interface RequestIdFields {
  requestId: number
  requestIdHex: string
}

interface SourceFields {
  sourceMask: number
  sourceMaskHex: string
  sourceNode: number
}

export interface SlaveInfoValue {
  item: 'INFO'
  role: 'SLAVE'
  node: number
  group: number
  range: number
}

export type AtConfigValue =
  | SlaveInfoValue
  | ({ item: 'UART' } & UartSetting)
  | { item: 'NODE' | 'GROUP' | 'RANGE' | 'RSPTO' | 'GAP'; value: number }
  | { item: 'STATUS'; value: StatusReport }

export type AtEvent =
  | { type: 'ok'; raw: string }
  | { type: 'error'; error: AtErrorReply; raw: string }
  | ({ type: 'info' } & AtIdentity)
  | ({ type: 'ready' } & AtIdentity)
  | { type: 'status'; status: StatusReport; raw: string }
  | ({ type: 'accept'; kind: AtRemoteKind; raw: string } & RequestIdFields)
  | ({ type: 'tx'; status: 'OK' | 'ERROR'; error?: AtTxError; raw: string } & RequestIdFields)
  | ({ type: 'data'; dataHex: string; byteLength: number; raw: string } & SourceFields & RequestIdFields)
  | ({ type: 'config'; item: AtItem; status: AtConfigStatus; value?: AtConfigValue; raw: string } & SourceFields &
      RequestIdFields)
  | ({ type: 'done'; raw: string } & RequestIdFields)
  | { type: 'local'; field: AtLocalField; value: number | UartSetting; raw: string }

/** The remote request in progress, as the master knows it. */
export interface AtRemoteContext {
  kind: AtRemoteKind
  requestId?: number
  targetMask: string
  item?: AtItem
}

export interface AtParseContext {
  expectedAcceptKind?: AtRemoteKind
  remote?: AtRemoteContext
}
