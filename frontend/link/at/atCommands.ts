// The command lines the private-protocol master sends. Every line goes through
// buildAtCommand, so nothing with white space, a non-ASCII byte or an over-long text reaches
// the device.

import { AT_ITEMS, AT_MAX_LINE, isOneOf, type AtLocalField } from './atConstants'
import { toDataHex, toTargetMask } from './atFields'
import { AtProtocolError, invalidLine } from './atProtocolError'

export function buildAtCommand(text: string): string {
  if (text.length > AT_MAX_LINE) throw invalidLine(`AT command exceeds ${AT_MAX_LINE} ASCII characters`, text)
  if (/[\r\n\t ]/.test(text)) throw invalidLine('AT command contains whitespace', text)
  if (/[^\x00-\x7e]/.test(text)) throw invalidLine('AT command contains a non-ASCII byte', text)
  return `${text}\r\n`
}

export const buildProbeCommand = () => buildAtCommand('AT')

export const buildIdentityQuery = () => buildAtCommand('AT+INFO?')

export const buildLocalQuery = (field: AtLocalField | 'STATUS') => buildAtCommand(`AT+${field}?`)

export function buildRemoteGet(targetMask: number | string, item: string): string {
  if (!isOneOf(AT_ITEMS, item)) throw new AtProtocolError('INVALID_ITEM', `Unsupported AT item: ${item}`)
  return buildAtCommand(`AT+GET=${toTargetMask(targetMask).hex},${item}`)
}

export function buildRemoteSend(targetMask: number | string, dataHex: string): string {
  return buildAtCommand(`AT+SEND=${toTargetMask(targetMask).hex},${toDataHex(dataHex)}`)
}
