// Which of the page's error texts (keys under desktop.privateProtocol.errors) explains a
// failure of the master. Codec failures go by their code; everything else by what its text says.

import { AtProtocolError } from '../at'

export type PrivateProtocolErrorClass =
  | 'invalidMask'
  | 'invalidNode'
  | 'invalidHex'
  | 'protocol'
  | 'unknown'
  | 'serialDisconnected'
  | 'missingCandidate'
  | 'notMaster'
  | 'noNodeSelected'
  | 'incompatibleAtVersion'
  | 'tooLong'
  | 'channelBusy'
  | 'radioTimeout'
  | 'radioError'
  | 'busy'
  | 'readOnly'
  | 'timeout'

/** Tried in order; the first whose texts the failure contains wins. */
const CLASSES_BY_TEXT: [string[], PrivateProtocolErrorClass][] = [
  [['SERIAL DISCONNECTED'], 'serialDisconnected'],
  [['MISSING PRIVATE PROTOCOL CANDIDATE'], 'missingCandidate'],
  [['PRIVATE PROTOCOL MASTER IS NOT READY'], 'notMaster'],
  [['NO SLAVE NODE SELECTED'], 'noNodeSelected'],
  [['UNSUPPORTED AT VERSION'], 'incompatibleAtVersion'],
  [['TOO_LONG', 'TOO LONG'], 'tooLong'],
  [['CHANNEL_BUSY'], 'channelBusy'],
  [['RADIO_TIMEOUT'], 'radioTimeout'],
  [['RADIO_ERROR'], 'radioError'],
  [['ERROR:BUSY'], 'busy'],
  [['ERROR:READONLY'], 'readOnly'],
  [['TIMEOUT'], 'timeout'],
  [['UNEXPECTED DEVICE MODEL', 'MISSING +', 'DEVICE RESTARTED REPEATEDLY'], 'protocol'],
]

const CLASSES_BY_CODE: Partial<Record<AtProtocolError['code'], PrivateProtocolErrorClass>> = {
  INVALID_MASK: 'invalidMask',
  INVALID_NODE: 'invalidNode',
  INVALID_HEX: 'invalidHex',
}

export function classifyPrivateProtocolError(error: unknown): PrivateProtocolErrorClass {
  if (error instanceof AtProtocolError) return CLASSES_BY_CODE[error.code] ?? 'protocol'
  const message = typeof error === 'string' ? error : (error as { message?: unknown } | null)?.message
  const text = (typeof message === 'string' ? message : '').toUpperCase()
  if (text === '') return 'unknown'
  return CLASSES_BY_TEXT.find(([needles]) => needles.some((needle) => text.includes(needle)))?.[1] ?? 'unknown'
}
