// Modbus TCP request frames from hex fields: MBAP header and PDU, no CRC.
import { isValidHexField, normalizeHexField, type FrameResult } from './modbusRtuFrame'

export interface ModbusTcpFields {
  transactionId: string
  unitId: string
  functionCode: string
  register: string
  data: string
}

const PROTOCOL_ID = '0000'

export function buildModbusTcpFrame(fields: ModbusTcpFields): FrameResult {
  const transactionId = normalizeHexField(fields.transactionId)
  const unitId = normalizeHexField(fields.unitId)
  const functionCode = normalizeHexField(fields.functionCode)
  const register = normalizeHexField(fields.register)
  const data = normalizeHexField(fields.data)
  const all = [transactionId, unitId, functionCode, register, data]
  if (all.some((field) => field.length === 0)) return { ok: false, code: 'empty' }
  if (transactionId.length !== 4) return { ok: false, code: 'txId' }
  if (unitId.length !== 2 || functionCode.length !== 2) return { ok: false, code: 'header' }
  if (!all.every(isValidHexField)) return { ok: false, code: 'hex' }
  const pdu = functionCode + register + data
  // The length field counts the unit identifier and the PDU.
  const length = (1 + pdu.length / 2).toString(16).toUpperCase().padStart(4, '0')
  return { ok: true, frame: transactionId + PROTOCOL_ID + length + unitId + pdu }
}
