// Field encodings of the AT command set: numbers, node masks, request ids, data hex, UART
// settings and STATUS reports. Received fields are strict (upper case only, exact widths);
// values a caller hands in for building a command may be numbers or hex of either case.

import { AtProtocolError, invalidLine } from './atProtocolError'
import { AT_STATUS_COUNTERS, AT_UART_BAUDS } from './atConstants'

const MAX_NODE = 16
const MAX_DATA_BYTES = 256

export interface UartSetting {
  baud: number
  dataBits: number
  parity: 'N' | 'E' | 'O'
  stopBits: number
}

export interface StatusReport {
  config: 'OK' | 'INVALID'
  flash: 'OK' | 'ERROR'
  /** Every counter by key, CONFIG and FLASH excluded. */
  counters: Record<string, number>
  /** Every field's text by key, CONFIG and FLASH included. */
  rawFields: Record<string, string>
}

export interface MaskValue {
  value: number
  hex: string
}

export function parseUnsignedDecimal(text: string, name: string, min = 0, max = Number.MAX_SAFE_INTEGER): number {
  if (!/^[0-9]+$/.test(text)) throw invalidLine(`${name} must be unsigned decimal`)
  const value = Number(text)
  if (!Number.isSafeInteger(value) || value < min || value > max) {
    throw invalidLine(`${name} must be between ${min} and ${max}`)
  }
  return value
}

const hex4 = (value: number) => value.toString(16).toUpperCase().padStart(4, '0')

function readMask(input: number | string, label: string): MaskValue {
  if (typeof input === 'number') {
    if (!Number.isInteger(input) || input < 0 || input > 0xffff) {
      throw new AtProtocolError('INVALID_MASK', `${label} must be an unsigned 16-bit value`)
    }
    return { value: input, hex: hex4(input) }
  }
  if (typeof input !== 'string' || !/^[0-9A-Fa-f]{4}$/.test(input)) {
    throw new AtProtocolError('INVALID_MASK', `${label} must be exactly four hexadecimal characters`)
  }
  const value = Number.parseInt(input, 16)
  return { value, hex: hex4(value) }
}

/** A mask that addresses nodes: 1 to FFFF, as a number or four hex digits of either case. */
export function toTargetMask(input: number | string, label = 'TARGET_MASK'): MaskValue {
  const mask = readMask(input, label)
  if (mask.value === 0) throw new AtProtocolError('INVALID_MASK', `${label} must not be 0000`)
  return mask
}

function requireNode(node: unknown): number {
  if (typeof node !== 'number' || !Number.isInteger(node) || node < 1 || node > MAX_NODE) {
    throw new AtProtocolError('INVALID_NODE', 'NODE must be an integer from 1 to 16')
  }
  return node
}

export function maskOfNode(node: number): string {
  return hex4(1 << (requireNode(node) - 1))
}

export function maskFromNodes(nodes: readonly number[] | undefined): string {
  if (!nodes || nodes.length === 0) {
    throw new AtProtocolError('INVALID_MASK', 'At least one NODE must be selected')
  }
  return hex4(nodes.reduce((mask, node) => mask | (1 << (requireNode(node) - 1)), 0))
}

export function nodesFromMask(input: number | string): number[] {
  const { value } = readMask(input, 'MASK')
  const nodes: number[] = []
  for (let node = 1; node <= MAX_NODE; node += 1) if (value & (1 << (node - 1))) nodes.push(node)
  return nodes
}

/** A source mask as received: four upper-case digits, one bit, inside the request's target. */
export function readSourceMask(text: string, targetMask: string, line: string): MaskValue & { node: number } {
  if (!/^[0-9A-F]{4}$/.test(text)) {
    throw new AtProtocolError('INVALID_MASK', 'SOURCE_MASK must be four uppercase hexadecimal characters', line)
  }
  const target = withLine(line, () => toTargetMask(targetMask))
  const value = Number.parseInt(text, 16)
  if (value === 0 || (value & (value - 1)) !== 0) {
    throw new AtProtocolError('INVALID_SOURCE', 'SOURCE_MASK must contain exactly one bit', line)
  }
  if ((value & target.value) === 0) {
    throw new AtProtocolError('INVALID_SOURCE', `SOURCE_MASK ${text} is outside TARGET_MASK ${target.hex}`, line)
  }
  return { value, hex: text, node: Math.log2(value) + 1 }
}

function checkDataHexLength(digits: string): void {
  if (digits.length % 2 !== 0) {
    throw new AtProtocolError('INVALID_HEX', 'DATA_HEX must contain an even number of characters')
  }
  const bytes = digits.length / 2
  if (bytes < 1 || bytes > MAX_DATA_BYTES) {
    throw new AtProtocolError('INVALID_HEX', 'DATA_HEX must contain 1 to 256 bytes')
  }
}

/** Data to send: hex digits of either case, upper-cased. */
export function toDataHex(text: string): string {
  if (typeof text !== 'string' || !/^[0-9A-Fa-f]*$/.test(text)) {
    throw new AtProtocolError('INVALID_HEX', 'DATA_HEX must contain hexadecimal characters only')
  }
  checkDataHexLength(text)
  return text.toUpperCase()
}

/** Data as a node answered it: upper-case digits only. */
export function readReceivedDataHex(text: string): string {
  if (!/^[0-9A-F]*$/.test(text)) {
    throw new AtProtocolError('INVALID_HEX', 'DATA_HEX must contain uppercase hexadecimal characters only')
  }
  checkDataHexLength(text)
  return text
}

export function toRequestId(input: number | string): number {
  if (typeof input === 'number') {
    if (!Number.isInteger(input) || input < 0 || input > 0xff) {
      throw new AtProtocolError('INVALID_REQUEST_ID', 'request_id must be an unsigned 8-bit value')
    }
    return input
  }
  if (typeof input !== 'string' || !/^[0-9A-Fa-f]{2}$/.test(input)) {
    throw new AtProtocolError('INVALID_REQUEST_ID', 'request_id must be exactly two hexadecimal characters')
  }
  return Number.parseInt(input, 16)
}

export function requestIdText(input: number | string): string {
  return toRequestId(input).toString(16).toUpperCase().padStart(2, '0')
}

/** A request id as received: exactly two upper-case hex digits. */
export function readReceivedRequestId(text: string, line: string): number {
  if (!/^[0-9A-F]{2}$/.test(text)) {
    throw new AtProtocolError('INVALID_REQUEST_ID', 'request_id must be two uppercase hexadecimal characters', line)
  }
  return Number.parseInt(text, 16)
}

export function parseUartValues(values: readonly string[]): UartSetting {
  if (values.length !== 4) throw invalidLine('UART requires exactly four values')
  const [baudText, dataBitsText, parity, stopBitsText] = values
  const baud = parseUnsignedDecimal(baudText, 'UART baud', 1200, 115200)
  if (!(AT_UART_BAUDS as readonly number[]).includes(baud)) throw invalidLine(`Unsupported UART baud: ${baud}`)
  const dataBits = parseUnsignedDecimal(dataBitsText, 'UART data bits', 7, 8)
  if (parity !== 'N' && parity !== 'E' && parity !== 'O') throw invalidLine('UART parity must be N, E, or O')
  const stopBits = parseUnsignedDecimal(stopBitsText, 'UART stop bits', 1, 2)
  return { baud, dataBits, parity, stopBits }
}

const STATUS_KEY = /^[A-Z][A-Z0-9_]*$/

/** A complete STATUS report: CONFIG, FLASH and every required counter. */
export function parseStatusFields(text: string, line?: string): StatusReport {
  return withLine(line, () => {
    const fields = text.split(',')
    if (text === '' || fields.some((field) => field === '')) throw invalidLine('STATUS must contain KEY=VALUE fields')
    const rawFields: Record<string, string> = {}
    const counters: Record<string, number> = {}
    const seen = new Set<string>()
    for (const field of fields) {
      const parts = field.split('=')
      if (parts.length !== 2 || parts[0] === '' || parts[1] === '') throw invalidLine(`Invalid STATUS field: ${field}`)
      const [key, value] = parts
      if (!STATUS_KEY.test(key)) throw invalidLine(`Invalid STATUS key: ${key}`)
      if (seen.has(key)) throw invalidLine(`Duplicate STATUS key: ${key}`)
      seen.add(key)
      rawFields[key] = value
      if (key === 'CONFIG') {
        if (value !== 'OK' && value !== 'INVALID') throw invalidLine('STATUS CONFIG must be OK or INVALID')
      } else if (key === 'FLASH') {
        if (value !== 'OK' && value !== 'ERROR') throw invalidLine('STATUS FLASH must be OK or ERROR')
      } else {
        counters[key] = parseUnsignedDecimal(value, `STATUS ${key}`)
      }
    }
    if (!seen.has('CONFIG') || !seen.has('FLASH')) throw invalidLine('STATUS is missing CONFIG or FLASH')
    for (const key of AT_STATUS_COUNTERS) if (!seen.has(key)) throw invalidLine(`STATUS is missing ${key}`)
    return {
      config: rawFields.CONFIG as StatusReport['config'],
      flash: rawFields.FLASH as StatusReport['flash'],
      counters,
      rawFields,
    }
  })
}

/** Runs a field check and attaches the line being parsed to any failure that has none. */
export function withLine<T>(line: string | undefined, check: () => T): T {
  try {
    return check()
  } catch (error) {
    if (error instanceof AtProtocolError && error.line === undefined && line !== undefined) {
      throw new AtProtocolError(error.code, error.message, line)
    }
    throw error
  }
}
