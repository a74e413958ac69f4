import { describe, expect, it } from 'vitest'

import {
  AtProtocolError,
  buildAtCommand,
  buildRemoteGet,
  buildRemoteSend,
  maskFromNodes,
  maskOfNode,
  nodesFromMask,
  parseAtLine,
  requestIdText,
  toDataHex,
  type AtItem,
  type AtParseContext,
} from './index'

const COMPLETE_STATUS = 'CONFIG=OK,FLASH=OK,REQ_DROP=0,RADIO_ERROR=1,SENSOR_TIMEOUT=2,FRAME_ERROR=3,TX_DROP=4,UART1_ERROR=5,UART2_ERROR=6'

function failure(run: () => unknown): { code: string; message: string; line?: string } {
  try {
    run()
  } catch (error) {
    expect(error).toBeInstanceOf(AtProtocolError)
    const atError = error as AtProtocolError
    expect(atError.name).toBe('AtProtocolError')
    return { code: atError.code, message: atError.message, line: atError.line }
  }
  throw new Error('expected an AtProtocolError')
}

describe('building commands', () => {
  it('writes remote requests with upper-case masks and data, ended by CR LF', () => {
    expect(buildRemoteSend(5, 'aabb')).toBe('AT+SEND=0005,AABB\r\n')
    expect(buildRemoteSend('ffff', '00')).toBe('AT+SEND=FFFF,00\r\n')
    expect(buildRemoteGet(0x0006, 'UART')).toBe('AT+GET=0006,UART\r\n')
    expect(toDataHex('ab'.repeat(256))).toBe('AB'.repeat(256))
  })

  it.each([
    ['target 0', () => buildRemoteSend(0, 'AA'), 'INVALID_MASK', 'TARGET_MASK must not be 0000'],
    ['target 0000', () => buildRemoteSend('0000', 'AA'), 'INVALID_MASK', 'TARGET_MASK must not be 0000'],
    ['target 65536', () => buildRemoteSend(65536, 'AA'), 'INVALID_MASK', 'TARGET_MASK must be an unsigned 16-bit value'],
    ['target of three digits', () => buildRemoteSend('FFF', 'AA'), 'INVALID_MASK', 'TARGET_MASK must be exactly four hexadecimal characters'],
    ['257 data bytes', () => toDataHex('00'.repeat(257)), 'INVALID_HEX', 'DATA_HEX must contain 1 to 256 bytes'],
    ['three digits', () => toDataHex('ABC'), 'INVALID_HEX', 'DATA_HEX must contain an even number of characters'],
    ['no data', () => toDataHex(''), 'INVALID_HEX', 'DATA_HEX must contain 1 to 256 bytes'],
    ['non-hex data', () => toDataHex('0G'), 'INVALID_HEX', 'DATA_HEX must contain hexadecimal characters only'],
    ['unknown item', () => buildRemoteGet(1, 'BAUD'), 'INVALID_ITEM', 'Unsupported AT item: BAUD'],
    ['a space', () => buildAtCommand('AT +INFO?'), 'INVALID_LINE', 'AT command contains whitespace'],
    ['a non-ASCII character', () => buildAtCommand('AT+INFO\u00e9'), 'INVALID_LINE', 'AT command contains a non-ASCII byte'],
    ['577 characters', () => buildAtCommand('A'.repeat(577)), 'INVALID_LINE', 'AT command exceeds 576 ASCII characters'],
  ])('refuses %s', (_case, run, code, message) => {
    expect(failure(run)).toMatchObject({ code, message })
  })
})

describe('masks and request ids', () => {
  it('maps nodes to bits and back', () => {
    expect(maskOfNode(1)).toBe('0001')
    expect(maskOfNode(16)).toBe('8000')
    expect(maskFromNodes([3, 1])).toBe('0005')
    expect(nodesFromMask('8001')).toEqual([1, 16])
    expect(nodesFromMask('0000')).toEqual([])
    expect(requestIdText('2a')).toBe('2A')
    expect(requestIdText(7)).toBe('07')
  })

  it.each([
    [() => maskFromNodes([]), 'INVALID_MASK', 'At least one NODE must be selected'],
    [() => maskFromNodes([17]), 'INVALID_NODE', 'NODE must be an integer from 1 to 16'],
    [() => maskOfNode(1.5), 'INVALID_NODE', 'NODE must be an integer from 1 to 16'],
    [() => nodesFromMask('12345'), 'INVALID_MASK', 'MASK must be exactly four hexadecimal characters'],
    [() => requestIdText(256), 'INVALID_REQUEST_ID', 'request_id must be an unsigned 8-bit value'],
    [() => requestIdText('2'), 'INVALID_REQUEST_ID', 'request_id must be exactly two hexadecimal characters'],
  ])('refuses bad input (%#)', (run, code, message) => {
    expect(failure(run)).toMatchObject({ code, message })
  })
})

describe('received lines without a remote request', () => {
  it.each([
    ['OK', { type: 'ok', raw: 'OK' }],
    ['OK\r\n', { type: 'ok', raw: 'OK' }],
    ['ERROR:TOO_LONG', { type: 'error', error: 'TOO_LONG' }],
    ['+INFO=MASTER,VORK-DTU,1.0.3,1', { type: 'info', role: 'MASTER', model: 'VORK-DTU', firmwareVersion: '1.0.3', atVersion: 1 }],
    ['+READY=SLAVE,VORK-DTU,2.1,2', { type: 'ready', role: 'SLAVE', atVersion: 2 }],
    ['+GAP=0', { type: 'local', field: 'GAP', value: 0 }],
    ['+NODE=16', { type: 'local', field: 'NODE', value: 16 }],
    ['+UART=9600,8,N,1', { type: 'local', field: 'UART', value: { baud: 9600, dataBits: 8, parity: 'N', stopBits: 1 } }],
    ['+SEND=2A', { type: 'accept', kind: 'SEND', requestId: 42, requestIdHex: '2A' }],
    [`+STATUS=${COMPLETE_STATUS},EXTRA_COUNT=9`, { type: 'status', status: { config: 'OK', flash: 'OK' } }],
  ])('%s', (line, expected) => {
    expect(parseAtLine(line)).toMatchObject(expected)
  })

  it('keeps further status counters and every raw field', () => {
    const event = parseAtLine(`+STATUS=${COMPLETE_STATUS},EXTRA_COUNT=9`)
    if (event.type !== 'status') throw new Error(event.type)
    expect(event.status.counters).toMatchObject({ TX_DROP: 4, EXTRA_COUNT: 9 })
    expect(event.status.counters).not.toHaveProperty('CONFIG')
    expect(event.status.rawFields).toMatchObject({ CONFIG: 'OK', FLASH: 'OK', EXTRA_COUNT: '9' })
  })

  it('accepts a line of 576 characters and refuses one of 577', () => {
    const longest = `+INFO=MASTER,${'M'.repeat(576 - '+INFO=MASTER,,1.0,1'.length)},1.0,1`
    expect(longest).toHaveLength(576)
    expect(parseAtLine(longest).type).toBe('info')
    expect(failure(() => parseAtLine(`${longest}0`)).message).toBe('AT line exceeds 576 ASCII characters')
  })

  it.each([
    [42, 'INVALID_LINE', 'AT line must be a string'],
    ['', 'INVALID_LINE', 'AT line must not be empty'],
    ['\r\n', 'INVALID_LINE', 'AT line must not be empty'],
    ['OK\r', 'INVALID_LINE', 'AT line contains an embedded CR or LF'],
    ['O\nK', 'INVALID_LINE', 'AT line contains an embedded CR or LF'],
    ['OK\u0007', 'INVALID_LINE', 'AT line contains a non-ASCII byte'],
    ['ERROR:FOO', 'INVALID_LINE', 'Unknown AT error: FOO'],
    ['+INFO=MASTER,VORK DTU,1.0.3,1', 'INVALID_LINE', 'MODEL and FW_VERSION must not contain spaces or commas'],
    ['+INFO=MASTER,VORK-DTU,1.0.3,1,5', 'INVALID_LINE', 'INFO requires exactly four values'],
    ['+READY=BOSS,VORK-DTU,1.0.3,1', 'INVALID_LINE', 'Invalid role: BOSS'],
    ['+INFO=MASTER,VORK-DTU,1.0.3,-1', 'INVALID_LINE', 'AT_VERSION must be unsigned decimal'],
    [`+STATUS=${COMPLETE_STATUS.replace(',TX_DROP=4', '')}`, 'INVALID_LINE', 'STATUS is missing TX_DROP'],
    [`+STATUS=${COMPLETE_STATUS.replace('CONFIG=OK', 'CONFIG=BAD')}`, 'INVALID_LINE', 'STATUS CONFIG must be OK or INVALID'],
    [`+STATUS=${COMPLETE_STATUS.replace('REQ_DROP=0', 'REQ_DROP=-1')}`, 'INVALID_LINE', 'STATUS REQ_DROP must be unsigned decimal'],
    [`+STATUS=${COMPLETE_STATUS},TX_DROP=1`, 'INVALID_LINE', 'Duplicate STATUS key: TX_DROP'],
    [`+STATUS=${COMPLETE_STATUS},,X=1`, 'INVALID_LINE', 'STATUS must contain KEY=VALUE fields'],
    [`+STATUS=${COMPLETE_STATUS},lower=1`, 'INVALID_LINE', 'Invalid STATUS key: lower'],
    ['+UART=14400,8,N,1', 'INVALID_LINE', 'Unsupported UART baud: 14400'],
    ['+UART=9600,8,M,1', 'INVALID_LINE', 'UART parity must be N, E, or O'],
    ['+RSPTO=49', 'INVALID_LINE', 'RSPTO must be between 50 and 60000'],
    ['+GROUP=1,2', 'INVALID_LINE', 'GROUP requires one value'],
    ['+BAUD=9600', 'INVALID_LINE', 'Unsupported local field: BAUD'],
    ['+constructor=1', 'INVALID_LINE', 'Unsupported local field: constructor'],
    ['+toString=1', 'INVALID_LINE', 'Unsupported local field: toString'],
    ['+__proto__=1', 'INVALID_LINE', 'Unsupported local field: __proto__'],
    ['+hasOwnProperty=1,2', 'INVALID_LINE', 'Unsupported local field: hasOwnProperty'],
    ['+=1', 'INVALID_LINE', 'Invalid local field line'],
    ['+GAP=', 'INVALID_LINE', 'Invalid local field line'],
    ['HELLO', 'INVALID_LINE', 'Expected local +FIELD line'],
    ['+GET=2a', 'INVALID_LINE', 'Invalid remote accept line'],
    ['+TX=2A,OK', 'UNEXPECTED_EVENT', '+TX requires an active remote request'],
    ['+DATA=0001,2A,AA', 'UNEXPECTED_EVENT', '+DATA requires an active SEND request'],
    ['+CONFIG=0001,2A,GAP,OK,1', 'UNEXPECTED_EVENT', '+CONFIG requires an active GET or SET request'],
    ['+DONE=2A', 'UNEXPECTED_EVENT', '+DONE requires an active remote request'],
  ])('refuses %j', (line, code, message) => {
    expect(failure(() => parseAtLine(line))).toMatchObject({ code, message })
  })

  it('attaches the offending line to a failure', () => {
    expect(failure(() => parseAtLine('+RSPTO=49\r\n')).line).toBe('+RSPTO=49')
  })

  it('compares an accept with the kind the caller waits for', () => {
    expect(failure(() => parseAtLine('+GET=2A', { expectedAcceptKind: 'SEND' }))).toMatchObject({
      code: 'MISMATCH',
      message: 'Accepted GET does not match expected SEND',
    })
  })
})

describe('received lines of a remote request', () => {
  const getUart: AtParseContext = { remote: { kind: 'GET', requestId: 0x2a, targetMask: '0006', item: 'UART' } }
  const getInfo: AtParseContext = { remote: { kind: 'GET', requestId: 0x2a, targetMask: 'FFFF', item: 'INFO' } }
  const send: AtParseContext = { remote: { kind: 'SEND', requestId: 0x2a, targetMask: '0012' } }
  const getItem = (item: AtItem): AtParseContext => ({ remote: { kind: 'GET', requestId: 0x2a, targetMask: 'FFFF', item } })

  it('reads a node configuration, transmit results, data and the end', () => {
    expect(parseAtLine('+CONFIG=0002,2A,UART,OK,9600,8,N,1', getUart)).toMatchObject({
      type: 'config',
      sourceNode: 2,
      sourceMaskHex: '0002',
      status: 'OK',
      value: { item: 'UART', baud: 9600 },
    })
    const busy = parseAtLine('+CONFIG=0004,2A,UART,BUSY', getUart)
    expect(busy).toMatchObject({ type: 'config', sourceNode: 3, status: 'BUSY' })
    expect(busy).not.toHaveProperty('value')
    expect(parseAtLine('+CONFIG=0004,2A,INFO,OK,SLAVE,3,10,3', getInfo)).toMatchObject({
      value: { item: 'INFO', role: 'SLAVE', node: 3, group: 10, range: 3 },
    })
    expect(parseAtLine(`+CONFIG=0001,2A,STATUS,OK,${COMPLETE_STATUS}`, getItem('STATUS')))
      .toMatchObject({ value: { item: 'STATUS', value: { counters: { UART2_ERROR: 6 } } } })
    expect(parseAtLine('+TX=2A,ERROR,RADIO_TIMEOUT', send)).toMatchObject({ type: 'tx', status: 'ERROR', error: 'RADIO_TIMEOUT' })
    expect(parseAtLine('+TX=2A,OK', send)).toMatchObject({ type: 'tx', status: 'OK', requestIdHex: '2A' })
    expect(parseAtLine('+DATA=0010,2A,0A0B0C', send)).toMatchObject({ type: 'data', sourceNode: 5, dataHex: '0A0B0C', byteLength: 3 })
    expect(parseAtLine('+DONE=2A', send)).toMatchObject({ type: 'done', requestId: 42 })
  })

  it.each([
    ['+CONFIG=0001,2A,UART,OK,9600,8,N,1', getUart, 'INVALID_SOURCE', 'SOURCE_MASK 0001 is outside TARGET_MASK 0006'],
    ['+CONFIG=0006,2A,UART,OK,9600,8,N,1', getUart, 'INVALID_SOURCE', 'SOURCE_MASK must contain exactly one bit'],
    ['+CONFIG=0000,2A,UART,OK,9600,8,N,1', getUart, 'INVALID_SOURCE', 'SOURCE_MASK must contain exactly one bit'],
    ['+CONFIG=000a,2A,UART,OK,9600,8,N,1', getUart, 'INVALID_MASK', 'SOURCE_MASK must be four uppercase hexadecimal characters'],
    ['+CONFIG=0002,2B,UART,OK,9600,8,N,1', getUart, 'MISMATCH', 'request_id 2B does not match 2A'],
    ['+CONFIG=0002,2a,UART,OK,9600,8,N,1', getUart, 'INVALID_REQUEST_ID', 'request_id must be two uppercase hexadecimal characters'],
    ['+CONFIG=0002,2A,GAP,OK,5', getUart, 'MISMATCH', 'CONFIG item GAP does not match UART'],
    ['+CONFIG=0002,2A,BAUD,OK,5', getUart, 'INVALID_ITEM', 'Unsupported AT item: BAUD'],
    ['+CONFIG=0002,2A,UART,BUSY,1', getUart, 'INVALID_LINE', 'Non-OK CONFIG must not contain values'],
    ['+CONFIG=0002,2A,UART,MAYBE', getUart, 'INVALID_LINE', 'Invalid CONFIG status: MAYBE'],
    ['+CONFIG=0002,2A,UART', getUart, 'INVALID_LINE', 'Invalid +CONFIG field count'],
    ['+CONFIG=0004,2A,INFO,OK,SLAVE,2,10,3', getInfo, 'MISMATCH', 'INFO NODE does not match SOURCE_MASK'],
    ['+CONFIG=0004,2A,INFO,OK,MASTER,3,10,3', getInfo, 'INVALID_LINE', 'INFO CONFIG must be SLAVE,NODE,GROUP,RANGE'],
    ['+CONFIG=0004,2A,GAP,OK', getItem('GAP'), 'INVALID_LINE', 'GAP CONFIG requires one value'],
    ['+CONFIG=0004,2A,STATUS,OK', getItem('STATUS'), 'INVALID_LINE', 'STATUS CONFIG requires at least one KEY=VALUE'],
    ['+DATA=0002,2A,AA', getUart, 'UNEXPECTED_EVENT', '+DATA is only valid for SEND'],
    ['+CONFIG=0002,2A,UART,BUSY', send, 'UNEXPECTED_EVENT', '+CONFIG is only valid for GET or SET'],
    ['+DATA=0010,2A,0a', send, 'INVALID_HEX', 'DATA_HEX must contain uppercase hexadecimal characters only'],
    ['+DATA=0010,2A', send, 'INVALID_LINE', 'Invalid +DATA field count'],
    ['+TX=2A,ERROR', send, 'INVALID_LINE', 'Invalid +TX status or field count'],
    ['+TX=2A,OK,X', send, 'INVALID_LINE', 'Invalid +TX status or field count'],
    ['+TX=2A,ERROR,LOST', send, 'INVALID_LINE', 'Invalid +TX status or field count'],
    ['+TX=2A', send, 'INVALID_LINE', 'Invalid +TX line'],
    ['+DONE=2A,1', send, 'INVALID_LINE', 'Invalid +DONE line'],
    ['+DONE=2B', send, 'MISMATCH', 'request_id 2B does not match 2A'],
  ])('refuses %s', (line, context, code, message) => {
    expect(failure(() => parseAtLine(line, context))).toMatchObject({ code, message, line })
  })
})
