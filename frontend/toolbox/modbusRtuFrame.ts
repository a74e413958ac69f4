// Modbus RTU request frames from hex fields, with their CRC-16/Modbus; also used by the script
// table's Modbus builder of the configuration pages.
import { formatHexPairs } from '../shell/utils/hexText'
import { modbusCrc16 } from '../shell/utils/modbusCrc'

export interface ModbusRtuFields {
  address: string
  functionCode: string
  register: string
  data: string
}

export type FrameFailure = 'empty' | 'header' | 'hex' | 'txId'
export type FrameResult = { ok: true; frame: string } | { ok: false; code: FrameFailure }

/** White space removed, upper case. */
export function normalizeHexField(text: string): string {
  return text.replace(/\s+/g, '').toUpperCase()
}

/** Not empty, whole bytes, hex digits only. */
export function isValidHexField(normalized: string): boolean {
  return normalized.length > 0 && normalized.length % 2 === 0 && /^[0-9A-F]+$/.test(normalized)
}

/** The normalised text with the CRC appended low byte first; text that is not whole bytes of hex gets none. */
export function appendModbusCrc16(hex: string): string {
  const normalized = normalizeHexField(hex)
  return isValidHexField(normalized) ? modbusCrc16(normalized) : normalized
}

/** "0103000A" -> "01 03 00 0A"; a final single character stays a group of its own. */
export const formatHexSpaced = formatHexPairs

export function buildModbusRtuFrame(fields: ModbusRtuFields): FrameResult {
  const address = normalizeHexField(fields.address)
  const functionCode = normalizeHexField(fields.functionCode)
  const register = normalizeHexField(fields.register)
  const data = normalizeHexField(fields.data)
  const all = [address, functionCode, register, data]
  if (all.some((field) => field.length === 0)) return { ok: false, code: 'empty' }
  if (address.length !== 2 || functionCode.length !== 2) return { ok: false, code: 'header' }
  if (!all.every(isValidHexField)) return { ok: false, code: 'hex' }
  return { ok: true, frame: appendModbusCrc16(address + functionCode + register + data) }
}
