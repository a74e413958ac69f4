import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

import { TransportState } from '../protocol/deviceTransport'

const backEnd = vi.hoisted(() => ({
  calls: [] as { command: string; args: Record<string, unknown> }[],
  handlers: new Map<string, Set<(payload: unknown) => void>>(),
  failing: new Set<string>(),
  failingEvents: new Set<string>(),
  listenCount: 0,
  /** While set, every subscription waits for it. */
  listenGate: null as Promise<void> | null,
}))

vi.mock('../shell/bridge', () => ({
  invoke: vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    backEnd.calls.push({ command, args })
    if (backEnd.failing.has(command)) throw '传输层未初始化'
    return undefined
  }),
  listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
    if (backEnd.listenGate) await backEnd.listenGate
    if (backEnd.failingEvents.has(event)) throw `cannot listen to ${event}`
    backEnd.listenCount += 1
    const set = backEnd.handlers.get(event) ?? new Set()
    set.add(handler)
    backEnd.handlers.set(event, set)
    return () => set.delete(handler)
  }),
}))
vi.mock('../shell/logger', () => ({ $log: { info: vi.fn(), warn: vi.fn(), error: vi.fn() } }))

const { SerialDeviceTransport } = await import('./serialDeviceTransport')
const { BluetoothDeviceTransport } = await import('./bluetoothDeviceTransport')
const { createTransport } = await import('./transportRegistry')
const { createBluetoothScanner } = await import('./bluetoothScanner')

function emit(event: string, payload: unknown) {
  for (const handler of backEnd.handlers.get(event) ?? []) handler(payload)
}

function watch(transport: { on_state_change(l: (s: TransportState) => void): void; on_data_received(l: (b: Uint8Array) => void): void }) {
  const states: TransportState[] = []
  const chunks: number[][] = []
  transport.on_state_change((state) => states.push(state))
  transport.on_data_received((bytes) => chunks.push([...bytes]))
  return { states, chunks }
}

const serialOptions = { port: '/dev/ttyUSB0', baud: 0, data_bits: 8, stop_bits: 1, parity_bits: 0 }

beforeEach(() => {
  backEnd.calls.length = 0
  backEnd.handlers.clear()
  backEnd.failing.clear()
  backEnd.failingEvents.clear()
  backEnd.listenCount = 0
  backEnd.listenGate = null
})
afterEach(() => vi.useRealTimers())

describe('SerialDeviceTransport', () => {
  it('connects with the whole serial record and falls back to 115200 for a baud of 0', async () => {
    const transport = new SerialDeviceTransport()
    const { states } = watch(transport)
    await transport.connect(serialOptions)
    expect(backEnd.calls).toEqual([
      { command: 'transport_connect', args: { config: { source: 0, serial: { ...serialOptions }, bluetooth: null } } },
    ])
    expect(states).toEqual([TransportState.CONNECTING, TransportState.CONNECTED])
    expect(transport.currentBaudRate).toBe(115200)
    expect(transport.device_id).toBe('/dev/ttyUSB0')
    await transport.connect(serialOptions)
    expect(backEnd.listenCount).toBe(2)
  })

  it('hands on received records of its own source only, and drops hex it cannot read', async () => {
    const transport = new SerialDeviceTransport()
    const { chunks } = watch(transport)
    await transport.connect(serialOptions)
    emit('transport_data', { source: 0, direction: 'tx', hex: 'CEDE' })
    emit('transport_data', { source: 1, hex: 'CEDE' })
    emit('transport_data', { source: 0, hex: 'CE DE 01 02 03 04 05 06' })
    emit('transport_data', { source: 0, direction: 'rx', hex: 'ABC' })
    emit('transport_data', { source: 0, direction: 'rx', hex: '0G' })
    emit('transport_data', { source: 0, direction: 'rx', hex: '' })
    expect(chunks).toEqual([[0xce, 0xde, 1, 2, 3, 4, 5, 6], []])
  })

  it('sends lower-case hex on its source', async () => {
    const transport = new SerialDeviceTransport()
    await transport.send(Uint8Array.of(0xce, 0xde))
    expect(backEnd.calls).toEqual([{ command: 'transport_send', args: { data: 'cede', sendHex: true, source: 0 } }])
  })

  it('reports every lost-link status and keeps listening until its own disconnect', async () => {
    const transport = new SerialDeviceTransport()
    const { states, chunks } = watch(transport)
    await transport.connect(serialOptions)
    emit('transport_status', { source: 0, connected: false })
    emit('transport_status', { source: 0, connected: false })
    emit('transport_data', { source: 0, hex: '01' })
    expect(states.slice(2)).toEqual([TransportState.DISCONNECTED, TransportState.DISCONNECTED])
    expect(chunks).toEqual([[1]])
    emit('transport_status', { source: 0, connected: true })
    expect(transport.state).toBe(TransportState.CONNECTED)
    backEnd.failing.add('transport_disconnect')
    await expect(transport.disconnect()).rejects.toBe('传输层未初始化')
    expect(transport.state).toBe(TransportState.DISCONNECTED)
    expect(transport.device_id).toBeUndefined()
    emit('transport_data', { source: 0, hex: '02' })
    expect(chunks).toEqual([[1]])
  })

  it('invokes nothing to disconnect a transport that never connected', async () => {
    await new SerialDeviceTransport().disconnect()
    expect(backEnd.calls).toEqual([])
  })
})

describe('BluetoothDeviceTransport', () => {
  it('sends empty UUIDs and the name as null, and stops listening once the link is lost', async () => {
    const transport = new BluetoothDeviceTransport()
    const { states, chunks } = watch(transport)
    await transport.connect({ device_id: 'AA:BB', service_uuid: '', rx_characteristic_uuid: undefined, tx_characteristic_uuid: '' })
    expect(backEnd.calls[0].args.config).toEqual({
      source: 1,
      serial: null,
      bluetooth: { device_id: 'AA:BB', device_name: null, service_uuid: null, rx_characteristic_uuid: null, tx_characteristic_uuid: null },
    })
    emit('transport_data', { source: 1, hex: '0102' })
    emit('transport_data', { source: 1, hex: 'ZZ' })
    emit('bluetooth_disconnect', null)
    emit('transport_data', { source: 1, hex: '03' })
    expect(chunks).toEqual([[1, 2]])
    expect(states).toEqual([TransportState.CONNECTING, TransportState.CONNECTED, TransportState.DISCONNECTED])
    expect(transport.linkBaudRate).toBe(115200)
  })

  it('stays disconnecting when the back end refuses the disconnect', async () => {
    const transport = new BluetoothDeviceTransport()
    await transport.connect({ device_id: 'AA:BB' })
    backEnd.failing.add('transport_disconnect')
    await expect(transport.disconnect()).rejects.toBe('传输层未初始化')
    expect(transport.state).toBe(TransportState.DISCONNECTING)
  })
})

const attachedHandlers = () => [...backEnd.handlers].filter(([, set]) => set.size > 0).map(([event, set]) => [event, set.size])

describe('the listeners of a transport', () => {
  const transports = [
    ['serial', () => new SerialDeviceTransport(), serialOptions, 'transport_status', ['transport_data', 'transport_status'], 0],
    ['Bluetooth', () => new BluetoothDeviceTransport(), { device_id: 'AA:BB' }, 'bluetooth_disconnect', ['transport_data', 'transport_status', 'bluetooth_disconnect'], 1],
  ] as const

  it.each(transports)('of the %s transport are attached all or none', async (_, make, options, lastEvent, events) => {
    const transport = make()
    backEnd.failingEvents.add(lastEvent)
    await expect(transport.connect(options)).rejects.toBe(`cannot listen to ${lastEvent}`)
    expect(attachedHandlers()).toEqual([])
    expect(backEnd.calls).toEqual([])
    backEnd.failingEvents.clear()
    await transport.connect(options)
    expect(attachedHandlers()).toEqual(events.map((event) => [event, 1]))
  })

  it.each(transports)('of the %s transport are attached once by overlapping connects, and one disconnect removes them', async (_, make, options, lastEvent, events, source) => {
    const transport = make()
    const { chunks } = watch(transport)
    backEnd.failingEvents.add(lastEvent)
    const failing = [transport.connect(options), transport.connect(options)]
    for (const connect of failing) await expect(connect).rejects.toBe(`cannot listen to ${lastEvent}`)
    expect(attachedHandlers()).toEqual([])
    backEnd.failingEvents.clear()
    await Promise.all([transport.connect(options), transport.connect(options)])
    expect(attachedHandlers()).toEqual(events.map((event) => [event, 1]))
    emit('transport_data', { source, hex: '01' })
    expect(chunks).toEqual([[1]])
    await transport.disconnect()
    expect(attachedHandlers()).toEqual([])
  })

  it.each(transports)('of the %s transport are not left behind by a disconnect during their attachment, and the connect fails', async (_, make, options) => {
    const transport = make()
    let open: () => void = () => {}
    backEnd.listenGate = new Promise((resolve) => (open = resolve))
    const connecting = transport.connect(options)
    await transport.disconnect()
    backEnd.listenGate = null
    open()
    await expect(connecting).rejects.toThrow('disconnected while connecting')
    expect(attachedHandlers()).toEqual([])
    expect(backEnd.calls.map((call) => call.command)).not.toContain('transport_connect')
    expect(transport.state).toBe(TransportState.DISCONNECTED)
  })
})

describe('transport registry and scanner', () => {
  it('makes the built-in transports and refuses an unknown id', () => {
    expect(createTransport('desktop-serial')).toBeInstanceOf(SerialDeviceTransport)
    expect(createTransport('desktop-ble')).toBeInstanceOf(BluetoothDeviceTransport)
    expect(() => createTransport('usb')).toThrow('Transport not registered: usb')
  })

  it('bounds a scan of 0 s at 2200 ms, then stops it and ends normally', async () => {
    vi.useFakeTimers()
    const scanner = createBluetoothScanner()
    const { invoke } = await import('../shell/bridge')
    vi.mocked(invoke).mockImplementationOnce(async (command, args) => {
      backEnd.calls.push({ command, args: args ?? {} })
      return new Promise(() => {})
    })
    const devices: unknown[] = []
    const scan = scanner.startScan(0, (list) => devices.push(list))
    await vi.advanceTimersByTimeAsync(0)
    emit('bluetooth_scan_update', [{ id: 'x' }])
    await vi.advanceTimersByTimeAsync(2199)
    expect(backEnd.calls.map((call) => call.command)).toEqual(['scan_bluetooth_stream'])
    await vi.advanceTimersByTimeAsync(1)
    await scan
    expect(backEnd.calls.map((call) => call.command)).toEqual(['scan_bluetooth_stream', 'stop_bluetooth_scan'])
    expect(devices).toEqual([[{ id: 'x' }]])
    expect(backEnd.handlers.get('bluetooth_scan_update')?.size).toBe(0)
  })
})
