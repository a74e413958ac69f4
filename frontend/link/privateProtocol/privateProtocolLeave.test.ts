import { afterEach, beforeEach, expect, it, vi } from 'vitest'

import type { DeviceManager } from '../../params/deviceManager'
import type { SerialSessionServices } from '../serial/serialSession'
import { initialSerialState, SerialSession } from '../serial/serialSession'
import { DataSource } from '../transportRecords'
import { PrivateProtocolMaster, type PrivateProtocolServices } from './privateProtocolMaster'
import { initialPrivateProtocolState } from './privateProtocolRecords'

type Handler = (payload: never) => void

const CANDIDATE = { port: '/dev/pts/7', baud: 9600, dataBits: 8, stopBits: 1, parityBits: 0, devEui: '', deviceModel: 'VORK-DTU' }
const STATUS = 'CONFIG=OK,FLASH=OK,REQ_DROP=0,RADIO_ERROR=0,SENSOR_TIMEOUT=0,FRAME_ERROR=0,TX_DROP=0,UART1_ERROR=0,UART2_ERROR=0'
const hexOf = (text: string) => [...text].map((c) => c.charCodeAt(0).toString(16).padStart(2, '0')).join('')

/**
 * One back end shared by the serial session and the master: a port that opens after `openMs`, a
 * search that ends `searchEndMs` after its cancel, a device that answers only when `answering`,
 * and a port close that the back end refuses while `closeRefused`.
 */
function fakeBackEnd() {
  const handlers = new Map<string, Set<Handler>>()
  const listen = (event: string) =>
    vi.fn(async (handler: Handler) => {
      const set = handlers.get(event) ?? new Set<Handler>()
      handlers.set(event, set)
      set.add(handler)
      return () => void set.delete(handler)
    })
  const emit = (event: string, payload: unknown) => handlers.get(event)?.forEach((handler) => handler(payload as never))
  let endSearch: (() => void) | null = null
  const back = {
    portOpen: false,
    openMs: 0,
    searchEndMs: 0,
    answering: true,
    closeRefused: false,
    listenerCount: () => [...handlers.values()].reduce((sum, set) => sum + set.size, 0),
  }
  const answers: Record<string, string[]> = {
    AT: ['OK'],
    'AT+INFO?': ['+INFO=SLAVE,VORK-DTU,1.0.3,1', 'OK'],
    'AT+GROUP?': ['+GROUP=10', 'OK'],
    'AT+RANGE?': ['+RANGE=3', 'OK'],
    'AT+STATUS?': [`+STATUS=${STATUS}`, 'OK'],
    'AT+NODE?': ['+NODE=2', 'OK'],
    'AT+UART?': ['+UART=9600,8,N,1', 'OK'],
    'AT+RSPTO?': ['+RSPTO=1000', 'OK'],
    'AT+GAP?': ['+GAP=0', 'OK'],
  }
  const api = {
    getSerialPorts: vi.fn(async () => ['/dev/pts/7']),
    scanSerialAutoDetectStream: vi.fn(() => new Promise<void>((resolve) => (endSearch = resolve))),
    cancelSerialAutoDetect: vi.fn(async () => {
      const end = endSearch
      endSearch = null
      if (end) setTimeout(end, back.searchEndMs)
    }),
    connectTransport: vi.fn(async () => {
      await new Promise((resolve) => setTimeout(resolve, back.openMs))
      back.portOpen = true
      emit('transport_status', { source: DataSource.Serial, connected: true })
    }),
    disconnectTransport: vi.fn(async () => {
      if (back.closeRefused) throw 'port busy'
      back.portOpen = false
    }),
    getTransportStatus: vi.fn(async () => back.portOpen),
    getSerialConnectionInfo: vi.fn(async () => ({ connected: false, port: null, baud: null })),
    sendTransportData: vi.fn(async (line: string) => {
      const lines = back.answering ? answers[line.trimEnd()] ?? ['ERROR:SYNTAX'] : []
      queueMicrotask(() =>
        lines.forEach((reply) => emit('transport_data', { source: DataSource.Serial, direction: 'rx', hex: hexOf(`${reply}\r\n`) })),
      )
    }),
    onTransportData: listen('transport_data'),
    onTransportStatus: listen('transport_status'),
    onSerialAutoDetectPorts: listen('ports'),
    onSerialAutoDetectCandidate: listen('candidate'),
  }
  // The serial session's device manager opens and closes the same port.
  const manager = {
    getProtocolManager: () => ({ on_channel_scan_report: () => () => {}, on_lorawan_tx_notify: () => () => {} }),
    connectWithOptions: async () => api.connectTransport(),
    disconnect: async () => api.disconnectTransport(),
  }
  const session = new SerialSession(initialSerialState(), {
    api: api as unknown as SerialSessionServices['api'],
    createManager: () => manager as unknown as DeviceManager,
    notice: { success: vi.fn(), warning: vi.fn(), error: vi.fn() },
    log: { info: vi.fn(), warn: vi.fn(), error: vi.fn() },
    managerOptions: {},
    saveDialog: vi.fn(async () => null),
    writeLogFile: vi.fn(async () => {}),
  })
  const state = initialPrivateProtocolState()
  const master = new PrivateProtocolMaster(state, {
    api: api as unknown as PrivateProtocolServices['api'],
    serial: {
      acquireExclusiveSerialSession: () => session.acquireExclusiveSerialSession(),
      releaseExclusiveSerialSession: () => session.releaseExclusiveSerialSession(),
    },
  })
  return { back, api, session, master, state, emit }
}

const settle = (ms = 0) => vi.advanceTimersByTimeAsync(ms)
/** The promise's outcome once the fake clock has run on for `ms`. */
const driven = async <T>(promise: Promise<T>, ms = 5000): Promise<T> => {
  await settle(ms)
  return promise
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

it.each([
  [
    'the session acquire, while a home search winds down',
    async ({ back, session }: ReturnType<typeof fakeBackEnd>) => {
      back.searchEndMs = 400
      void session.startAutoDetect({ silent: true })
      await settle(150)
    },
  ],
  ['the port open', async ({ back }: ReturnType<typeof fakeBackEnd>) => void (back.openMs = 400)],
  ['the initialisation', async ({ back }: ReturnType<typeof fakeBackEnd>) => void (back.answering = false)],
])('leaving during %s holds nothing afterwards, the home search runs and the next visit connects', async (_, arrange) => {
  const world = fakeBackEnd()
  const { back, api, session, master, state } = world
  await arrange(world)
  const connecting = master.connect(CANDIDATE).then(
    () => 'connected',
    (error: Error) => error.message,
  )
  await settle(100)
  expect(state.connecting).toBe(true)

  const leaving = master.dispose()
  await settle(5000)
  await leaving
  expect(await connecting).not.toBe('connected')
  expect(state).toMatchObject({ connected: false, connecting: false, initializing: false, connectionPhase: 'disconnected' })
  expect(session.state.exclusiveSessionActive).toBe(false)
  expect(back.portOpen).toBe(false)
  expect(back.listenerCount()).toBe(0)

  const searches = api.scanSerialAutoDetectStream.mock.calls.length
  void session.startAutoDetect({ silent: true })
  await settle(200)
  expect(api.scanSerialAutoDetectStream).toHaveBeenCalledTimes(searches + 1)
  expect(session.state.autoDetecting).toBe(true)

  Object.assign(back, { openMs: 0, answering: true })
  const again = master.connect(CANDIDATE)
  await settle(5000)
  await again
  expect(state).toMatchObject({ connected: true, connectionPhase: 'ready' })
  expect(back.portOpen).toBe(true)
})

// The serial session unbinds its listeners for the master's session and does not bind them
// again when the page is left. It holds no link then: taking the session closed its own link and
// cleared its connected mark, and releasing it clears the mark again. So no serial record can
// reach it in between, not even from a port the page could not close, and its next connect binds
// the listeners before it opens the port.
it.each([
  { port: 'the page closed', closeRefused: false },
  { port: 'the back end would not close', closeRefused: true },
])('between the page and the next connect, no serial record reaches the serial session; a port $port', async ({ closeRefused }) => {
  const { back, api, session, master, state, emit } = fakeBackEnd()
  expect(await driven(session.connectSerial())).toBe(true)
  await driven(master.connect(CANDIDATE))
  expect(state.connectionPhase).toBe('ready')
  back.closeRefused = closeRefused
  await driven(master.dispose())

  expect(session.state).toMatchObject({ exclusiveSessionActive: false, connected: false })
  expect(back.portOpen).toBe(closeRefused)
  expect(back.listenerCount()).toBe(0)
  const logged = () => session.state.log.records.map((record) => record.ascii)
  const before = logged()
  emit('transport_data', { source: DataSource.Serial, direction: 'rx', hex: hexOf('+READY=MASTER,VORK-DTU,1.0.3,1\r\n') })
  expect(logged()).toEqual(before)

  back.closeRefused = false
  // The calls each mock gets from now on, in the order of all calls.
  const callsFromNow = (mock: { mock: { invocationCallOrder: number[] } }) => {
    const from = mock.mock.invocationCallOrder.length
    return () => mock.mock.invocationCallOrder.slice(from)
  }
  const [dataListens, statusListens, opens] = [api.onTransportData, api.onTransportStatus, api.connectTransport].map(callsFromNow)
  expect(await driven(session.connectSerial())).toBe(true)
  expect([dataListens(), statusListens(), opens()]).toEqual([[expect.any(Number)], [expect.any(Number)], [expect.any(Number)]])
  expect(Math.max(...dataListens(), ...statusListens())).toBeLessThan(opens()[0]!)
  emit('transport_data', { source: DataSource.Serial, direction: 'rx', hex: hexOf('OK\r\n') })
  expect(logged().at(-1)).toBe('OK..')
})
