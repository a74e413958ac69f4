import { describe, expect, it } from 'vitest'

import { buildModbusRequest, DEFAULT_MODBUS_REQUEST_FIELDS } from './modbusRequestBuilder'

describe('buildModbusRequest', () => {
  it.each([
    [{}, { frame: '01 03 00 00 00 01 84 0A' }],
    [{ register: '0 0 0' }, { refusal: 'msg.hex_must_be_even' }],
    [{ dataValue: '0x 01' }, { refusal: 'desktop.serialSendPanel.invalidHex' }],
    [{ address: '', functionCode: ' ', register: '', dataValue: '' }, { refusal: 'desktop.serialSendPanel.emptyData' }],
  ])('%j', (changed, expected) => {
    expect(buildModbusRequest({ ...DEFAULT_MODBUS_REQUEST_FIELDS, ...changed })).toEqual(expected)
  })
})
