// Parsing of received AT lines into events. Every failure is an AtProtocolError carrying the
// offending line; the parser keeps nothing between calls, so the master passes in what it knows
// of the request in progress.

import {
  AT_CONFIG_STATUSES,
  AT_ERROR_CODES,
  AT_ITEMS,
  AT_MAX_LINE,
  AT_NUMBER_RANGES,
  AT_TX_ERRORS,
  isNumberField,
  isOneOf,
  type AtItem,
  type AtNumberField,
} from './atConstants'
import type { AtConfigValue, AtEvent, AtIdentity, AtParseContext, AtRemoteContext } from './atEvents'
import {
  parseStatusFields,
  parseUartValues,
  parseUnsignedDecimal,
  readReceivedDataHex,
  readReceivedRequestId,
  readSourceMask,
  withLine,
} from './atFields'
import { AtProtocolError, invalidLine } from './atProtocolError'

export function normalizeAtLine(line: unknown): string {
  if (typeof line !== 'string') throw invalidLine('AT line must be a string')
  const text = line.endsWith('\r\n') ? line.slice(0, -2) : line
  if (text === '') throw invalidLine('AT line must not be empty', line)
  if (text.length > AT_MAX_LINE) throw invalidLine(`AT line exceeds ${AT_MAX_LINE} ASCII characters`, line)
  if (/[\r\n]/.test(text)) throw invalidLine('AT line contains an embedded CR or LF', line)
  if (/[^\x20-\x7e]/.test(text)) throw invalidLine('AT line contains a non-ASCII byte', line)
  return text
}

const hex2 = (value: number) => value.toString(16).toUpperCase().padStart(2, '0')

function parseNumberField(name: AtNumberField, text: string): number {
  const [min, max] = AT_NUMBER_RANGES[name]
  return parseUnsignedDecimal(text, name, min, max)
}

export function parseIdentityLine(line: string, prefix: '+INFO=' | '+READY='): AtIdentity {
  return withLine(line, () => {
    if (!line.startsWith(prefix)) throw invalidLine(`Expected ${prefix} line`)
    const fields = line.slice(prefix.length).split(',')
    if (fields.length !== 4) throw invalidLine(`${prefix === '+INFO=' ? 'INFO' : 'READY'} requires exactly four values`)
    const [role, model, firmwareVersion, atVersionText] = fields
    if (role !== 'MASTER' && role !== 'SLAVE') throw invalidLine(`Invalid role: ${role}`)
    const plain = /^[^\s,]+$/
    if (!plain.test(model) || !plain.test(firmwareVersion)) {
      throw invalidLine('MODEL and FW_VERSION must not contain spaces or commas')
    }
    const atVersion = parseUnsignedDecimal(atVersionText, 'AT_VERSION')
    return { role, model, firmwareVersion, atVersion, raw: line }
  })
}

export function parseLocalField(line: string): Extract<AtEvent, { type: 'local' }> {
  return withLine(line, () => {
    if (!line.startsWith('+')) throw invalidLine('Expected local +FIELD line')
    const equals = line.indexOf('=')
    if (equals < 2 || equals === line.length - 1) throw invalidLine('Invalid local field line')
    const name = line.slice(1, equals)
    const values = line.slice(equals + 1).split(',')
    if (name === 'UART') return { type: 'local', field: 'UART', value: parseUartValues(values), raw: line }
    if (!isNumberField(name)) throw invalidLine(`Unsupported local field: ${name}`)
    if (values.length !== 1) throw invalidLine(`${name} requires one value`)
    return { type: 'local', field: name, value: parseNumberField(name, values[0]), raw: line }
  })
}

function requireRequestId(text: string, remote: AtRemoteContext, line: string): number {
  const requestId = readReceivedRequestId(text, line)
  if (requestId !== remote.requestId) {
    const expected = remote.requestId === undefined ? 'none' : hex2(remote.requestId)
    throw new AtProtocolError('MISMATCH', `request_id ${hex2(requestId)} does not match ${expected}`, line)
  }
  return requestId
}

function parseAccept(line: string, context: AtParseContext): AtEvent {
  const match = /^\+(SEND|GET|SET)=([0-9A-F]{2})$/.exec(line)
  if (!match) throw invalidLine('Invalid remote accept line')
  const kind = match[1] as 'SEND' | 'GET' | 'SET'
  const expected = context.expectedAcceptKind
  if (expected && expected !== kind) {
    throw new AtProtocolError('MISMATCH', `Accepted ${kind} does not match expected ${expected}`)
  }
  const requestId = Number.parseInt(match[2], 16)
  return { type: 'accept', kind, requestId, requestIdHex: match[2], raw: line }
}

function parseTx(line: string, remote: AtRemoteContext): AtEvent {
  const fields = line.slice('+TX='.length).split(',')
  if (fields.length < 2) throw invalidLine('Invalid +TX line')
  const requestId = requireRequestId(fields[0], remote, line)
  const ids = { requestId, requestIdHex: fields[0] }
  if (fields.length === 2 && fields[1] === 'OK') return { type: 'tx', status: 'OK', ...ids, raw: line }
  if (fields.length === 3 && fields[1] === 'ERROR' && isOneOf(AT_TX_ERRORS, fields[2])) {
    return { type: 'tx', status: 'ERROR', error: fields[2], ...ids, raw: line }
  }
  throw invalidLine('Invalid +TX status or field count')
}

function parseData(line: string, remote: AtRemoteContext): AtEvent {
  if (remote.kind !== 'SEND') throw new AtProtocolError('UNEXPECTED_EVENT', '+DATA is only valid for SEND')
  const fields = line.slice('+DATA='.length).split(',')
  if (fields.length !== 3) throw invalidLine('Invalid +DATA field count')
  const source = readSourceMask(fields[0], remote.targetMask, line)
  const requestId = requireRequestId(fields[1], remote, line)
  const dataHex = readReceivedDataHex(fields[2])
  return {
    type: 'data',
    sourceMask: source.value,
    sourceMaskHex: source.hex,
    sourceNode: source.node,
    requestId,
    requestIdHex: fields[1],
    dataHex,
    byteLength: dataHex.length / 2,
    raw: line,
  }
}

function parseConfigValue(item: AtItem, values: string[], sourceNode: number): AtConfigValue {
  switch (item) {
    case 'INFO': {
      if (values.length !== 4 || values[0] !== 'SLAVE') throw invalidLine('INFO CONFIG must be SLAVE,NODE,GROUP,RANGE')
      const node = parseNumberField('NODE', values[1])
      if (node !== sourceNode) throw new AtProtocolError('MISMATCH', 'INFO NODE does not match SOURCE_MASK')
      return {
        item,
        role: 'SLAVE',
        node,
        group: parseNumberField('GROUP', values[2]),
        range: parseNumberField('RANGE', values[3]),
      }
    }
    case 'UART':
      return { item, ...parseUartValues(values) }
    case 'STATUS':
      if (values.length < 1 || !values[0].includes('=')) {
        throw invalidLine('STATUS CONFIG requires at least one KEY=VALUE')
      }
      return { item, value: parseStatusFields(values.join(',')) }
    default:
      if (values.length !== 1) throw invalidLine(`${item} CONFIG requires one value`)
      return { item, value: parseNumberField(item, values[0]) }
  }
}

function parseConfig(line: string, remote: AtRemoteContext): AtEvent {
  if (remote.kind === 'SEND') throw new AtProtocolError('UNEXPECTED_EVENT', '+CONFIG is only valid for GET or SET')
  const fields = line.slice('+CONFIG='.length).split(',')
  if (fields.length < 4) throw invalidLine('Invalid +CONFIG field count')
  const [sourceText, requestIdText, item, status, ...values] = fields
  const source = readSourceMask(sourceText, remote.targetMask, line)
  const requestId = requireRequestId(requestIdText, remote, line)
  if (!isOneOf(AT_ITEMS, item)) throw new AtProtocolError('INVALID_ITEM', `Unsupported AT item: ${item}`)
  if (remote.item !== undefined && item !== remote.item) {
    throw new AtProtocolError('MISMATCH', `CONFIG item ${item} does not match ${remote.item}`)
  }
  if (!isOneOf(AT_CONFIG_STATUSES, status)) throw invalidLine(`Invalid CONFIG status: ${status}`)
  if (status !== 'OK' && values.length > 0) throw invalidLine('Non-OK CONFIG must not contain values')
  const event: AtEvent = {
    type: 'config',
    sourceMask: source.value,
    sourceMaskHex: source.hex,
    sourceNode: source.node,
    requestId,
    requestIdHex: requestIdText,
    item,
    status,
    raw: line,
  }
  if (status === 'OK') event.value = parseConfigValue(item, values, source.node)
  return event
}

function parseDone(line: string, remote: AtRemoteContext): AtEvent {
  const match = /^\+DONE=([0-9A-F]{2})$/.exec(line)
  if (!match) throw invalidLine('Invalid +DONE line')
  return { type: 'done', requestId: requireRequestId(match[1], remote, line), requestIdHex: match[1], raw: line }
}

// Lines that only make sense while a remote request runs, with the text used when none runs.
const REMOTE_LINES = [
  { prefix: '+TX=', parse: parseTx, withoutRequest: '+TX requires an active remote request' },
  { prefix: '+DATA=', parse: parseData, withoutRequest: '+DATA requires an active SEND request' },
  { prefix: '+CONFIG=', parse: parseConfig, withoutRequest: '+CONFIG requires an active GET or SET request' },
  { prefix: '+DONE=', parse: parseDone, withoutRequest: '+DONE requires an active remote request' },
] as const

export function parseAtLine(received: unknown, context: AtParseContext = {}): AtEvent {
  const line = normalizeAtLine(received)
  return withLine(line, (): AtEvent => {
    if (line === 'OK') return { type: 'ok', raw: line }
    if (line.startsWith('ERROR:')) {
      const code = line.slice('ERROR:'.length)
      if (!isOneOf(AT_ERROR_CODES, code)) throw invalidLine(`Unknown AT error: ${code}`)
      return { type: 'error', error: code, raw: line }
    }
    if (line.startsWith('+INFO=')) return { type: 'info', ...parseIdentityLine(line, '+INFO=') }
    if (line.startsWith('+READY=')) return { type: 'ready', ...parseIdentityLine(line, '+READY=') }
    if (line.startsWith('+STATUS=')) {
      return { type: 'status', status: parseStatusFields(line.slice('+STATUS='.length)), raw: line }
    }
    if (/^\+(SEND|GET|SET)=/.test(line)) return parseAccept(line, context)
    for (const remoteLine of REMOTE_LINES) {
      if (!line.startsWith(remoteLine.prefix)) continue
      if (!context.remote) throw new AtProtocolError('UNEXPECTED_EVENT', remoteLine.withoutRequest)
      return remoteLine.parse(line, context.remote)
    }
    return parseLocalField(line)
  })
}
