import { describe, expect, it } from 'vitest'
import { FRAME_HISTORY_LIMIT, frameFailureTextKey, withNewFrame } from './frameHistory'
import { appendModbusCrc16, buildModbusRtuFrame, formatHexSpaced } from './modbusRtuFrame'
import { buildModbusTcpFrame } from './modbusTcpFrame'

const rtu = (address: string, functionCode: string, register: string, data: string) =>
  buildModbusRtuFrame({ address, functionCode, register, data })
const tcp = (transactionId: string, unitId: string, functionCode: string, register: string, data: string) =>
  buildModbusTcpFrame({ transactionId, unitId, functionCode, register, data })

describe('Modbus RTU frame', () => {
  it.each([
    { fields: ['01', '03', '00 00', '00 01'], frame: '010300000001840A' },
    { fields: ['01', '06', '0001', '000A'], frame: '01060001000A580D' },
    { fields: ['11', '03', '006B', '0003'], frame: '1103006B00037687' },
    { fields: ['0a', '0B', '0a 0b', 'ff'], frame: appendModbusCrc16('0A0B0A0BFF') },
  ])('builds $frame', ({ fields, frame }) => {
    expect(rtu(fields[0]!, fields[1]!, fields[2]!, fields[3]!)).toEqual({ ok: true, frame })
  })

  it.each([
    { fields: ['', '03', '0000', '0001'], code: 'empty' },
    { fields: ['01', '03', '0000', '  '], code: 'empty' },
    { fields: ['1', '06', '0001', '000A'], code: 'header' },
    { fields: ['01', '003', '0001', '000A'], code: 'header' },
    { fields: ['01', '03', '001', '0001'], code: 'hex' },
    { fields: ['0G', '03', '0000', '0001'], code: 'hex' },
  ])('fails with $code for $fields', ({ fields, code }) => {
    expect(rtu(fields[0]!, fields[1]!, fields[2]!, fields[3]!)).toEqual({ ok: false, code })
  })

  it('leaves text that is not whole bytes without CRC, normalised', () => {
    expect(appendModbusCrc16('ab c')).toBe('ABC')
    expect(appendModbusCrc16('')).toBe('')
  })

  it('groups hex text in pairs', () => {
    expect(formatHexSpaced('01 0300000001840a')).toBe('01 03 00 00 00 01 84 0A')
    expect(formatHexSpaced('ABC')).toBe('AB C')
    expect(formatHexSpaced('')).toBe('')
  })
})

describe('Modbus TCP frame', () => {
  it.each([
    { fields: ['00 01', '01', '03', '00 00', '00 01'], frame: '000100000006010300000001' },
    // Function 10, register 0000 and four data bytes: a PDU of 7 bytes, so the length is 0008.
    { fields: ['0001', '01', '10', '0000', '00010002'], frame: '000100000008011000000001' + '0002' },
  ])('builds $frame, its length counting the unit and the PDU', ({ fields, frame }) => {
    expect(tcp(fields[0]!, fields[1]!, fields[2]!, fields[3]!, fields[4]!)).toEqual({ ok: true, frame })
  })

  it.each([
    { fields: ['1', '01', '03', '0000', '0001'], code: 'txId' },
    { fields: ['00 01', '', '03', '0000', '0001'], code: 'empty' },
    { fields: ['00 01', '1', '03', '0000', '0001'], code: 'header' },
    { fields: ['00 01', '01', '03', '000', '0001'], code: 'hex' },
    { fields: ['00 0Z', '01', '03', '0000', '0001'], code: 'hex' },
  ])('fails with $code for $fields', ({ fields, code }) => {
    expect(tcp(fields[0]!, fields[1]!, fields[2]!, fields[3]!, fields[4]!)).toEqual({ ok: false, code })
  })
})

describe('frame history', () => {
  it('keeps the newest 20 frames first, duplicates included', () => {
    let history: string[] = []
    for (let i = 1; i <= FRAME_HISTORY_LIMIT + 1; i++) history = withNewFrame(history, `F${i}`)
    expect(history).toHaveLength(20)
    expect(history[0]).toBe('F21')
    expect(history.at(-1)).toBe('F2')
    expect(withNewFrame(['A'], 'A')).toEqual(['A', 'A'])
  })

  it.each([
    ['empty', 'desktop.serialSendPanel.emptyData'],
    ['txId', 'desktop.modbusTcp.txIdError'],
    ['header', 'fields.modbus_builder.header_error'],
    ['hex', 'desktop.serialAssistantPage.invalidHex'],
  ])('warns about %s with %s', (code, key) => {
    expect(frameFailureTextKey(code)).toBe(key)
  })
})
