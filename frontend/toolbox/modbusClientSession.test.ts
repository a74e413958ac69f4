import { describe, expect, it, vi } from 'vitest'
import {
  ModbusClientSession,
  buildRtuRequest,
  buildTcpRequest,
  parseWriteValues,
  startingRtuClientForm,
  startingTcpClientForm,
} from './modbusClientSession'
import type { ModbusClientResult } from './toolsApi'

describe('write values', () => {
  it.each([
    { text: '', values: [] },
    { text: '1, 2 3,,4', values: [1, 2, 3, 4] },
    { text: ' 5', values: [0, 5] },
    { text: '5,', values: [5, 0] },
    { text: '1,x,2', values: [1, 2] },
    { text: '0x10 0b11 0o7', values: [16, 3, 7] },
    { text: '1.5 -2', values: [1.5, -2] },
  ])('reads $text as $values', ({ text, values }) => {
    expect(parseWriteValues(text)).toEqual(values)
  })
})

describe('request records', () => {
  it('sends the RTU form without values while the text yields none', () => {
    expect(buildRtuRequest({ ...startingRtuClientForm(), port: 'COM3' })).toEqual({
      port: 'COM3', baud: 9600, unit_id: 1, function_code: 3, address: 0, quantity: 1,
    })
  })

  it('sends values whatever the function, and typed fields as typed', () => {
    const request = buildTcpRequest({ ...startingTcpClientForm(), host: 'localhost', unit_id: 300, address: '', values_str: '7 8' })
    expect(request).toEqual({ host: 'localhost', port: 502, unit_id: 300, function_code: 3, address: '', quantity: 1, values: [7, 8] })
  })
})

function session() {
  const notices: string[] = []
  const sessionUnderTest = new ModbusClientSession((text) => notices.push(text), () => '10:00:00')
  return { session: sessionUnderTest, notices }
}

const READ = { function_code: 1, address: 0, quantity: 3 }

describe('client session', () => {
  it.each([
    { result: { success: true, data: [1, 0, 1], error: null }, entry: 'Data: [1, 0, 1]', notices: [] },
    { result: { success: true, data: [], error: null }, entry: 'Data: []', notices: [] },
    { result: { success: true, data: null, error: null }, entry: 'OK', notices: [] },
    { result: { success: false, data: null, error: 'Modbus Exception: IllegalDataAddress' }, entry: 'Modbus Exception: IllegalDataAddress', notices: ['Modbus Exception: IllegalDataAddress'] },
    { result: { success: false, data: null, error: '' }, entry: 'Unknown error', notices: ['Request failed'] },
  ])('logs the request and then $entry', async ({ result, entry, notices }) => {
    const { session: client, notices: shown } = session()
    await client.send(READ, async () => result as ModbusClientResult)
    expect(client.log.map((e) => e.msg)).toEqual([entry, 'FC1 Addr:0 Qty:3'])
    expect(client.log[1]).toEqual({ time: '10:00:00', type: 'req', msg: 'FC1 Addr:0 Qty:3' })
    expect(client.log[0]!.type).toBe(result.success ? 'res' : 'err')
    expect(shown).toEqual(notices)
    expect(client.busy).toBe(false)
  })

  it('logs a rejection text and shows "Connection error"; an error object shows its message', async () => {
    const { session: client, notices } = session()
    await client.send(READ, () => Promise.reject('Failed to open port COM9: no such port'))
    await client.send(READ, () => Promise.reject(new Error('socket closed')))
    expect(client.log.filter((e) => e.type === 'err').map((e) => e.msg)).toEqual(['socket closed', 'Failed to open port COM9: no such port'])
    expect(notices).toEqual(['Connection error', 'socket closed'])
  })

  it('ignores a send while a request is outstanding and is free again after it', async () => {
    const { session: client } = session()
    let answer!: (result: ModbusClientResult) => void
    const call = vi.fn(() => new Promise<ModbusClientResult>((resolve) => (answer = resolve)))
    const first = client.send(READ, call)
    await client.send(READ, call)
    expect(call).toHaveBeenCalledTimes(1)
    expect(client.busy).toBe(true)
    answer({ success: true, data: [1] })
    await first
    expect(client.busy).toBe(false)
  })

  it('keeps the newest 50 entries and clears at once', async () => {
    const { session: client } = session()
    for (let i = 0; i < 51; i++) await client.send({ ...READ, address: i }, async () => ({ success: true, data: null }))
    expect(client.log).toHaveLength(50)
    expect(client.log[0]!.msg).toBe('OK')
    expect(client.log[1]!.msg).toBe('FC1 Addr:50 Qty:3')
    client.clear()
    expect(client.log).toEqual([])
  })
})
