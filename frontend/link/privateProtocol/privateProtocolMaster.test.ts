import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

import { DataSource, type ConnectionStatus, type TransportData } from '../transportRecords'
import { AtLineAssembler } from './atLineAssembler'
import { NO_NODE_SELECTED, NOT_READY, PrivateProtocolMaster, type PrivateProtocolServices } from './privateProtocolMaster'
import { initialPrivateProtocolState, normalizePollInterval } from './privateProtocolRecords'

const STATUS = 'CONFIG=OK,FLASH=OK,REQ_DROP=0,RADIO_ERROR=0,SENSOR_TIMEOUT=0,FRAME_ERROR=0,TX_DROP=0,UART1_ERROR=0,UART2_ERROR=0'
const CANDIDATE = { port: '/dev/pts/7', baud: 9600, dataBits: 8, stopBits: 1, parityBits: 0, devEui: '', deviceModel: 'VORK-DTU' }

const hexOf = (text: string) => [...text].map((c) => c.charCodeAt(0).toString(16).padStart(2, '0')).join('')

/** A scripted master DTU: answers each command line with the lines a script gives. */
function harness(script: (command: string) => string[] | undefined = () => undefined) {
  let onData: (record: TransportData) => void = () => {}
  let onStatus: (status: ConnectionStatus) => void = () => {}
  const sent: string[] = []
  const device = {
    info: 'MASTER,VORK-DTU,1.0.3,1',
    nodes: [2, 5] as number[],
    busy: [7] as number[],
    rid: 0x2a,
    answer: script,
  }
  const rx = (text: string) => onData({ source: DataSource.Serial, direction: 'rx', hex: hexOf(text) } as TransportData)
  const defaultAnswer = (command: string): string[] => {
    if (command === 'AT') return ['OK']
    if (command === 'AT+INFO?') return [`+INFO=${device.info}`, 'OK']
    if (command === 'AT+GROUP?') return ['+GROUP=10', 'OK']
    if (command === 'AT+RANGE?') return ['+RANGE=3', 'OK']
    if (command === 'AT+STATUS?') return [`+STATUS=${STATUS}`, 'OK']
    const get = /^AT\+GET=([0-9A-F]{4}),(\w+)$/.exec(command)
    if (get) {
      const rid = (device.rid++ & 0xff).toString(16).toUpperCase().padStart(2, '0')
      const target = parseInt(get[1], 16)
      const lines = [`+GET=${rid}`, `+TX=${rid},OK`]
      for (const node of [...device.nodes, ...device.busy]) {
        if (!(target & (1 << (node - 1)))) continue
        const mask = (1 << (node - 1)).toString(16).toUpperCase().padStart(4, '0')
        if (device.busy.includes(node)) lines.push(`+CONFIG=${mask},${rid},${get[2]},BUSY`)
        else if (get[2] === 'INFO') lines.push(`+CONFIG=${mask},${rid},INFO,OK,SLAVE,${node},10,3`)
        else if (get[2] === 'UART') lines.push(`+CONFIG=${mask},${rid},UART,OK,9600,8,N,1`)
        else if (get[2] === 'RSPTO') lines.push(`+CONFIG=${mask},${rid},RSPTO,OK,1000`)
        else if (get[2] === 'GAP') lines.push(`+CONFIG=${mask},${rid},GAP,OK,0`)
        else if (get[2] === 'STATUS') lines.push(`+CONFIG=${mask},${rid},STATUS,OK,${STATUS}`)
      }
      return [...lines, `+DONE=${rid}`]
    }
    const send = /^AT\+SEND=([0-9A-F]{4}),([0-9A-F]+)$/.exec(command)
    if (send) {
      const rid = (device.rid++ & 0xff).toString(16).toUpperCase().padStart(2, '0')
      const target = parseInt(send[1], 16)
      const lines = [`+SEND=${rid}`, `+TX=${rid},OK`]
      for (const node of device.nodes) {
        if (target & (1 << (node - 1))) lines.push(`+DATA=${(1 << (node - 1)).toString(16).toUpperCase().padStart(4, '0')},${rid},0103020001`)
      }
      return [...lines, `+DONE=${rid}`]
    }
    return ['ERROR:SYNTAX']
  }
  const services: PrivateProtocolServices = {
    api: {
      cancelSerialAutoDetect: vi.fn(async () => {}),
      connectTransport: vi.fn(async () => {}),
      disconnectTransport: vi.fn(async () => {}),
      sendTransportData: vi.fn(async (data: string) => {
        sent.push(data)
        const command = data.replace(/\r\n$/, '')
        const lines = device.answer(command) ?? defaultAnswer(command)
        queueMicrotask(() => lines.forEach((line) => rx(`${line}\r\n`)))
      }),
      onTransportData: vi.fn(async (listener) => {
        onData = listener
        return () => (onData = () => {})
      }),
      onTransportStatus: vi.fn(async (listener) => {
        onStatus = listener
        return () => (onStatus = () => {})
      }),
    },
    serial: { acquireExclusiveSerialSession: vi.fn(async () => {}), releaseExclusiveSerialSession: vi.fn() },
  }
  const state = initialPrivateProtocolState()
  const master = new PrivateProtocolMaster(state, services)
  const lines = (direction: string) => state.logs.filter((entry) => entry.direction === direction).map((entry) => entry.line)
  return { master, state, services, sent, device, rx, status: (connected: boolean) => onStatus({ source: DataSource.Serial, connected }), lines }
}

async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms)
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('PrivateProtocolMaster', () => {
  it('connects at 115200 8N1, initialises and scans: 2 and 5 online and selected, 7 busy, the rest missing', async () => {
    const { master, state, services, sent, lines } = harness()
    await master.connect(CANDIDATE)
    expect(services.api.connectTransport).toHaveBeenCalledWith({
      source: DataSource.Serial,
      serial: { port: '/dev/pts/7', baud: 115200, data_bits: 8, stop_bits: 1, parity_bits: 0 },
      bluetooth: null,
    })
    expect(sent.map((line) => line.trimEnd())).toEqual([
      'AT', 'AT+INFO?', 'AT+GROUP?', 'AT+RANGE?', 'AT+STATUS?', 'AT+GET=FFFF,INFO',
      'AT+GET=0012,UART', 'AT+GET=0012,RSPTO', 'AT+GET=0012,GAP', 'AT+GET=0012,STATUS',
    ])
    expect(state.connectionPhase).toBe('ready')
    expect(lines('system')).toEqual(['connected /dev/pts/7 115200 8N1', 'private protocol initialized'])
    expect(state.localConfig).toMatchObject({ group: 10, range: 3 })
    expect(state.selectedNodes).toEqual([2, 5])
    expect(state.slaves.map((slot) => slot.state)).toEqual([
      'missing', 'online', 'missing', 'missing', 'online', 'missing', 'error', ...Array(9).fill('missing'),
    ])
    expect(state.slaves[6].configErrors).toEqual({ INFO: 'BUSY' })
    expect(state.slaves[1]).toMatchObject({ group: 10, range: 3, responseTimeoutMs: 1000, gapMs: 0, uart: { baud: 9600 } })
    expect(state.lastScanAt).toMatch(/^\d\d:\d\d:\d\d\.\d{3}$/)
  })

  it.each([
    ['a wrong model', 'MASTER,OTHER-DTU,1.0,1', 'unexpected device model: OTHER-DTU'],
    ['AT version 2', 'MASTER,VORK-DTU,1.0,2', 'unsupported AT version: 2'],
  ])('fails the initialisation on %s and keeps the link open', async (_, info, message) => {
    const { master, state, device, services } = harness()
    device.info = info
    await expect(master.connect(CANDIDATE)).rejects.toThrow(message)
    expect(state).toMatchObject({ connected: true, connectionPhase: 'error', lastError: message })
    expect(services.api.disconnectTransport).not.toHaveBeenCalled()
  })

  it('takes the expected model in lower case', async () => {
    const { master, state, device } = harness()
    device.info = 'MASTER,vork-dtu,1.0,1'
    await master.connect(CANDIDATE)
    expect(state.connectionPhase).toBe('ready')
  })

  it('assembles split lines and drops a broken one', async () => {
    const { master, state, rx, lines } = harness((command) => (command === 'AT+INFO?' ? [] : undefined))
    const connecting = master.connect(CANDIDATE)
    await settle()
    rx('+IN')
    rx('FO=MASTER,VORK-DTU,1.0.3,1')
    rx('\r')
    rx('\nOK\r\nBAD\nOK\r\n')
    await connecting
    expect(state.identity?.firmwareVersion).toBe('1.0.3')
    expect(lines('diagnostic')).toContain('received LF without CR')
  })

  it("logs a device line that names an inherited member with the codec's own error and goes on", async () => {
    const { master, state, lines } = harness((command) => (command === 'AT+GROUP?' ? ['+__proto__=1', '+toString=1', '+GROUP=10', 'OK'] : undefined))
    await master.connect(CANDIDATE)
    expect(lines('diagnostic')).toEqual([
      'INVALID_LINE: Unsupported local field: __proto__',
      'INVALID_LINE: Unsupported local field: toString',
    ])
    expect(state).toMatchObject({ connectionPhase: 'ready', localConfig: { group: 10 } })
  })

  it.each([
    ['a LF without CR', 'AB\nCD\r\nEF\r\n', 'received LF without CR'],
    ['CR and another byte', 'AB\rCD\r\nEF\r\n', 'CR was not followed by LF'],
    ['a control byte', 'A\x07B\r\nEF\r\n', 'received non-ASCII byte 0x07'],
    ['a 577th character', `${'A'.repeat(577)}\r\nEF\r\n`, 'AT line exceeds 576 characters'],
  ])('the line assembler drops the rest of a line on %s and reads the next whole', (_, input, error) => {
    const got: string[] = []
    const errors: string[] = []
    const assembler = new AtLineAssembler((line) => got.push(line), (message) => errors.push(message))
    assembler.push([...input].map((c) => c.charCodeAt(0)))
    expect(errors).toEqual([error])
    expect(got).toEqual(['EF'])
  })

  it('fails a local command 500 ms after its last line', async () => {
    const { master, state } = harness((command) => (command === 'AT+INFO?' ? [] : undefined))
    const connecting = master.connect(CANDIDATE).catch((error: Error) => error.message)
    await settle(499)
    expect(state.connectionPhase).toBe('initializing')
    await settle(1)
    expect(await connecting).toBe('local response timeout: AT+INFO?')
    expect(state.connectionPhase).toBe('error')
  })

  it('re-initialises 50 ms after an unasked +READY', async () => {
    const { master, state, rx, sent, lines } = harness()
    await master.connect(CANDIDATE)
    sent.length = 0
    rx('+READY=MASTER,VORK-DTU,1.0.3,1\r\n')
    expect(state.connectionPhase).toBe('initializing')
    expect(lines('system')).toContain('READY MASTER VORK-DTU 1.0.3 AT1')
    await settle(49)
    expect(sent).toEqual([])
    await settle(1)
    expect(sent[0]).toBe('AT\r\n')
    expect(state.connectionPhase).toBe('ready')
  })

  it('ends after the third restart during initialisation', async () => {
    const { master, state, rx } = harness((command) => (command === 'AT+INFO?' ? [] : undefined))
    const connecting = master.connect(CANDIDATE).catch((error: Error) => error.message)
    for (let restart = 0; restart < 3; restart++) {
      await settle(10)
      rx('+READY=MASTER,VORK-DTU,1.0.3,1\r\n')
    }
    expect(await connecting).toBe('device restarted repeatedly during initialization')
    expect(state.connectionPhase).toBe('error')
  })

  it('marks nodes that do not answer a follow-up, and a radio error on all nodes of the target', async () => {
    const { master, state, device } = harness((command) => {
      if (command === 'AT+GET=0012,RSPTO') return ['+GET=40', '+TX=40,OK', '+CONFIG=0002,40,RSPTO,OK,1000', '+DONE=40']
      if (command === 'AT+GET=0012,GAP') return ['+GET=41', '+TX=41,ERROR,CHANNEL_BUSY', '+DONE=41']
      return undefined
    })
    device.busy = []
    await master.connect(CANDIDATE)
    expect(state.slaves[4].configErrors).toEqual({ RSPTO: 'NO_RESPONSE', GAP: 'TX_ERROR:CHANNEL_BUSY' })
    expect(state.slaves[1].configErrors).toEqual({ GAP: 'TX_ERROR:CHANNEL_BUSY' })
    expect(state.slaves[1].state).toBe('error')
  })

  it('logs a second answer of one node as a duplicate', async () => {
    const { master, lines } = harness((command) =>
      command === 'AT+GET=FFFF,INFO'
        ? ['+GET=10', '+TX=10,OK', '+CONFIG=0002,10,INFO,OK,SLAVE,2,1,1', '+CONFIG=0002,10,INFO,OK,SLAVE,2,1,1', '+DONE=10']
        : undefined,
    )
    await master.connect(CANDIDATE)
    expect(lines('diagnostic')).toContain('duplicate source 0002: +CONFIG=0002,10,INFO,OK,SLAVE,2,1,1')
  })

  it('fails a request without +DONE after 150000 ms and probes the device', async () => {
    const { master, state, sent, lines } = harness((command) => (command.startsWith('AT+SEND') ? ['+SEND=33', '+DONE=33'] : undefined))
    await master.connect(CANDIDATE)
    sent.length = 0
    const collect = master.collectOnce().catch((error: Error) => error.message)
    await settle(149999)
    expect(lines('diagnostic')).toContain('out-of-order DONE: +DONE=33')
    expect(state.activeTransaction?.phase).toBe('waiting_tx')
    await settle(1)
    expect(await collect).toBe('remote request timeout: 33')
    expect(state.lastTransaction).toMatchObject({ phase: 'failed', error: 'remote request timeout: 33' })
    await settle()
    expect(sent.at(-1)).toBe('AT\r\n')
  })

  it('fails a request without accept after 500 ms', async () => {
    const { master } = harness((command) => (command.startsWith('AT+SEND') ? [] : undefined))
    await master.connect(CANDIDATE)
    const collect = master.collectOnce().catch((error: Error) => error.message)
    await settle(500)
    expect(await collect).toBe('remote accept timeout: AT+SEND=0012,0103000000044409')
  })

  it('collects once from the selected nodes and keeps their data', async () => {
    const { master, state } = harness()
    await master.connect(CANDIDATE)
    const result = await master.collectOnce()
    expect(result).toMatchObject({ kind: 'SEND', targetMask: '0012', respondedMask: '0012', missingMask: '0000', txStatus: 'OK' })
    expect(state.slaves[4]).toMatchObject({ lastDataHex: '0103020001', lastDataBytes: 5 })
    expect(state.lastTransaction?.phase).toBe('complete')
  })

  it('polls after the pause from the end of each transaction; a radio error keeps polling, a failure stops it', async () => {
    let answer: string[] | undefined
    const { master, state, sent } = harness((command) => (command.startsWith('AT+SEND') ? answer : undefined))
    await master.connect(CANDIDATE)
    sent.length = 0
    state.pollIntervalMs = 10
    answer = ['+SEND=01', '+TX=01,ERROR,RADIO_TIMEOUT', '+DONE=01']
    master.startPolling()
    expect(state.pollIntervalMs).toBe(500)
    await settle()
    expect(sent).toHaveLength(1)
    expect(state.lastTransaction).toMatchObject({ phase: 'failed', txStatus: 'ERROR:RADIO_TIMEOUT' })
    await settle(499)
    expect(sent).toHaveLength(1)
    await settle(1)
    expect(sent).toHaveLength(2)
    expect(state.polling).toBe(true)
    answer = ['ERROR:BUSY']
    await settle(500)
    expect(state.polling).toBe(false)
    expect(state.lastError).toBe('ERROR:BUSY')
  })

  it('refuses work before it is ready and polling without a selection', async () => {
    const { master, state } = harness()
    await expect(master.collectOnce()).rejects.toThrow(NOT_READY)
    await expect(master.scanSlaves()).rejects.toThrow(NOT_READY)
    state.selectedNodes = []
    expect(() => master.startPolling()).toThrow(NO_NODE_SELECTED)
    state.pollPayload = 'ABC'
    expect(() => master.startPolling()).toThrow('DATA_HEX must contain an even number of characters')
  })

  it.each([
    [10, 500],
    [999999, 60000],
    ['', 500],
    ['abc', 3000],
    [1234.6, 1235],
  ])('normalises the poll interval %s to %s', (value, expected) => {
    expect(normalizePollInterval(value)).toBe(expected)
  })

  it('fails a waiting SEND with "serial disconnected" when the link reports closed', async () => {
    const { master, state, status } = harness((command) => (command.startsWith('AT+SEND') ? ['+SEND=05'] : undefined))
    await master.connect(CANDIDATE)
    const collect = master.collectOnce().catch((error: Error) => error.message)
    await settle()
    status(false)
    expect(await collect).toBe('serial disconnected')
    expect(state).toMatchObject({ connectionPhase: 'disconnected', lastError: 'serial disconnected', connected: false })
  })

  it('disconnects: closes the link, releases the serial session and fails what was queued', async () => {
    const { master, state, services } = harness()
    await master.connect(CANDIDATE)
    await master.disconnect()
    expect(services.api.disconnectTransport).toHaveBeenCalledWith(DataSource.Serial)
    expect(services.serial.releaseExclusiveSerialSession).toHaveBeenCalledTimes(1)
    expect(state.connectionPhase).toBe('disconnected')
    await expect(master.collectOnce()).rejects.toThrow(NOT_READY)
  })

  it('a failed open gives the port back', async () => {
    const { master, state, services } = harness()
    vi.mocked(services.api.connectTransport).mockRejectedValueOnce('Failed to open serial port')
    await expect(master.connect(CANDIDATE)).rejects.toThrow('Failed to open serial port')
    expect(state.connectionPhase).toBe('disconnected')
    expect(services.serial.releaseExclusiveSerialSession).toHaveBeenCalledTimes(1)
  })

  it('keeps numbering log entries after clearing and holds at most 600', async () => {
    const { master, state, rx } = harness()
    await master.connect(CANDIDATE)
    master.clearLogs()
    for (let index = 0; index < 601; index++) rx('X\r\n')
    expect(state.logs).toHaveLength(600)
    expect(state.logs[0].id).toBeGreaterThan(602)
  })

  it('keeps the selection ascending and ignores nodes outside 1-16', () => {
    const { master, state } = harness()
    for (const node of [5, 2, 17, 0, 2.5, 9, 5]) master.toggleNode(node)
    expect(state.selectedNodes).toEqual([2, 9])
  })
})
