// Modbus RTU request frames from hex fields, with their CRC-16/Modbus; also used by the script
// table's Modbus builder of the configuration pages.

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

/** CRC-16/Modbus (start 0xFFFF, reflected polynomial 0xA001) of the bytes. */
export function modbusCrc16(bytes: ArrayLike<number>): number {
  let crc = 0xffff
  for (let i = 0; i < bytes.length; i++) {
    crc ^= bytes[i]!
    for (let bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1
  }
  return crc
}

/** The normalised text with the CRC appended low byte first; text that is not whole bytes gets none. */
export function appendModbusCrc16(hex: string): string {
  const normalized = normalizeHexField(hex)
  if (normalized.length === 0 || normalized.length % 2 !== 0) return normalized
  const bytes = normalized.match(/../g)!.map((pair) => parseInt(pair, 16))
  const crc = modbusCrc16(bytes)
  const byteText = (value: number) => value.toString(16).padStart(2, '0').toUpperCase()
  return normalized + byteText(crc & 0xff) + byteText(crc >> 8)
}

/** "0103000A" -> "01 03 00 0A"; a final single character stays a group of its own. */
export function formatHexSpaced(hex: string): string {
  return normalizeHexField(hex).match(/.{1,2}/g)?.join(' ') ?? ''
}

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
