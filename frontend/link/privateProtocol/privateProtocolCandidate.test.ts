import { describe, expect, it } from 'vitest'

import { AtProtocolError } from '../at'
import {
  isPrivateProtocolCandidate,
  privateProtocolCandidateFromQuery,
  privateProtocolRouteQuery,
  toPrivateProtocolCandidate,
} from './privateProtocolCandidate'
import { classifyPrivateProtocolError } from './privateProtocolErrorClass'

const found = { port: ' /dev/ttyUSB0 ', baud: 9600, dataBits: 8, stopBits: 1, parityBits: 0, devEui: 'AABB', deviceType: 3, deviceModel: ' vork-dtu ' }

describe('private-protocol candidates', () => {
  it('takes only the model VORK-DTU with a port', () => {
    expect(isPrivateProtocolCandidate(found)).toBe(true)
    expect(isPrivateProtocolCandidate({ ...found, deviceModel: 'VK-100' })).toBe(false)
    expect(toPrivateProtocolCandidate({ ...found, port: '  ' })).toBeNull()
    expect(toPrivateProtocolCandidate(found)).toEqual({ ...found, port: '/dev/ttyUSB0', deviceModel: 'vork-dtu' })
  })

  it('round-trips through the route query, with defaults for values out of range', () => {
    const query = privateProtocolRouteQuery({ ...found, baud: 0, dataBits: 9, stopBits: 3, parityBits: 5, deviceType: undefined })
    expect(query).toEqual({ port: '/dev/ttyUSB0', baud: '115200', dataBits: '8', stopBits: '1', parityBits: '0', devEui: 'AABB', deviceModel: 'vork-dtu' })
    expect(privateProtocolCandidateFromQuery(query)).toMatchObject({ port: '/dev/ttyUSB0', baud: 115200 })
    expect(privateProtocolRouteQuery({ ...found, deviceModel: 'VK-100' })).toEqual({})
  })

  it('reads the first non-empty value of a repeated query key and needs a port', () => {
    expect(privateProtocolCandidateFromQuery({ port: ['', 'COM4'], deviceModel: 'VORK-DTU', deviceType: 'x' })).toEqual({
      port: 'COM4', baud: 115200, dataBits: 8, stopBits: 1, parityBits: 0, devEui: '', deviceModel: 'VORK-DTU',
    })
    expect(privateProtocolCandidateFromQuery({ deviceModel: 'VORK-DTU' })).toBeNull()
  })
})

describe('classifyPrivateProtocolError', () => {
  it.each([
    [new AtProtocolError('INVALID_MASK', 'At least one NODE must be selected'), 'invalidMask'],
    [new AtProtocolError('INVALID_NODE', 'x'), 'invalidNode'],
    [new AtProtocolError('INVALID_HEX', 'x'), 'invalidHex'],
    [new AtProtocolError('MISMATCH', 'x'), 'protocol'],
    ['', 'unknown'],
    [new Error('serial disconnected'), 'serialDisconnected'],
    ['missing private protocol candidate', 'missingCandidate'],
    ['private protocol master is not ready', 'notMaster'],
    ['no slave node selected', 'noNodeSelected'],
    ['unsupported AT version: 2', 'incompatibleAtVersion'],
    ['ERROR:TOO_LONG', 'tooLong'],
    ['ERROR:CHANNEL_BUSY', 'channelBusy'],
    ['ERROR:RADIO_TIMEOUT', 'radioTimeout'],
    ['ERROR:RADIO_ERROR', 'radioError'],
    ['ERROR:BUSY', 'busy'],
    ['ERROR:READONLY', 'readOnly'],
    ['local response timeout: AT+INFO?', 'timeout'],
    ['unexpected device model: X', 'protocol'],
    ['missing +INFO response', 'protocol'],
    ['device restarted repeatedly during initialization', 'protocol'],
    ['ERROR:SYNTAX', 'unknown'],
  ])('classes %s as %s', (error, expected) => {
    expect(classifyPrivateProtocolError(error)).toBe(expected)
  })
})

describe('display texts', async () => {
  const { statusText, timingText, uartText, configErrorsText } = await import('./privateProtocolDisplay')
  it('words UART, timing, status and configuration errors', () => {
    expect(uartText({ baud: 9600, dataBits: 8, parity: 'N', stopBits: 1 })).toBe('9600 / 8N1')
    expect(uartText(null)).toBe('—')
    expect(timingText(1000, 0)).toBe('1000 ms / AUTO')
    expect(timingText(null, 20)).toBe('— / 20 ms')
    expect(statusText({ config: 'OK', flash: 'ERROR', counters: { REQ_DROP: 1, TX_DROP: 0 }, rawFields: {} })).toBe(
      'CONFIG=OK · FLASH=ERROR · REQ_DROP=1 · TX_DROP=0',
    )
    expect(statusText(null)).toBe('—')
    expect(configErrorsText({ INFO: 'BUSY', GAP: 'NO_RESPONSE' })).toBe('INFO:BUSY · GAP:NO_RESPONSE')
  })
})
