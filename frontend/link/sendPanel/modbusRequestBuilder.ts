// The send panel's Modbus RTU helper: four hex fields become one request frame with its CRC.

import { modbusCrc16 } from '../../shell/utils/modbusCrc'
import { formatHexPairs } from '../../shell/utils/hexText'

export interface ModbusRequestFields {
  address: string
  functionCode: string
  register: string
  dataValue: string
}

export const DEFAULT_MODBUS_REQUEST_FIELDS: ModbusRequestFields = {
  address: '01',
  functionCode: '03',
  register: '00 00',
  dataValue: '00 01',
}

/** The frame as spaced hex pairs, or the catalog key of the warning that refuses the fields. */
export function buildModbusRequest(fields: ModbusRequestFields): { frame: string } | { refusal: string } {
  const joined = `${fields.address}${fields.functionCode}${fields.register}${fields.dataValue}`.replace(/\s+/g, '')
  if (joined === '') return { refusal: 'desktop.serialSendPanel.emptyData' }
  if (!/^[0-9A-Fa-f]+$/.test(joined)) return { refusal: 'desktop.serialSendPanel.invalidHex' }
  if (joined.length % 2 !== 0) return { refusal: 'msg.hex_must_be_even' }
  return { frame: formatHexPairs(modbusCrc16(joined)) }
}
