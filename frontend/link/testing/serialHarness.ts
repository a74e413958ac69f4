// A serial session over a fake back end and a fake device manager, for the tests of the session
// and of the pages that drive it.
import { vi } from 'vitest'
import { TransportState } from '../../protocol/deviceTransport'
import type { DeviceManager } from '../../params/deviceManager'
import { initialSerialState, SerialSession, type SerialSessionServices } from '../serial/serialSession'

type Handler = (payload: never) => void

export function fakeEngine() {
  return {
    progress: null as ((report: { completed: number; total: number }) => void) | null,
    wake_up: vi.fn(async () => true),
    read_data: vi.fn(async () => true),
    terminate: vi.fn(),
    set_heartbeat_interval: vi.fn(),
    set_progress_callback(callback: typeof this.progress) {
      this.progress = callback
    },
    on_channel_scan_report: vi.fn(),
    on_lorawan_tx_notify: vi.fn(),
    channel_scan_start: vi.fn(async () => true),
  }
}

export function serialHarness(overrides: { ports?: string[] } = {}) {
  const handlers = new Map<string, Handler>()
  const sent: unknown[][] = []
  const notices: string[] = []
  const engine = fakeEngine()
  let managerState = { connected: false, connectionState: TransportState.DISCONNECTED }
  const stateListeners: ((state: typeof managerState) => void)[] = []
  const manager = {
    protocolManager: engine,
    getProtocolManager: () => engine,
    connectWithOptions: vi.fn(async () => {
      managerState = { connected: true, connectionState: TransportState.CONNECTED }
      for (const listener of stateListeners) listener(managerState)
    }),
    disconnect: vi.fn(async () => {}),
    readAll: vi.fn(async () => true),
    reset: vi.fn(async () => false),
    reboot: vi.fn(async () => true),
    writeConfig: vi.fn(async () => ({ changed: false, count: 0 })),
    onStateChange: (listener: (state: typeof managerState) => void) => {
      stateListeners.push(listener)
      listener(managerState)
      return () => {}
    },
    onParamChange: () => () => {},
    onDeviceStateChange: () => () => {},
  }
  let finishScan: () => void = () => {}
  const services: SerialSessionServices = {
    api: {
      getSerialPorts: vi.fn(async () => overrides.ports ?? ['COM3']),
      scanSerialAutoDetectStream: vi.fn(() => new Promise<void>((resolve) => (finishScan = resolve))),
      cancelSerialAutoDetect: vi.fn(async () => {}),
      disconnectTransport: vi.fn(async () => {}),
      getTransportStatus: vi.fn(async () => managerState.connected),
      sendTransportData: vi.fn(async (...args: unknown[]) => void sent.push(args)),
      getSerialConnectionInfo: vi.fn(async () => ({ connected: false, port: null, baud: null })),
      onTransportData: vi.fn(async (handler: Handler) => (handlers.set('transport_data', handler), () => handlers.delete('transport_data'))),
      onTransportStatus: vi.fn(async (handler: Handler) => (handlers.set('transport_status', handler), () => handlers.delete('transport_status'))),
      onSerialAutoDetectPorts: vi.fn(async (handler: Handler) => (handlers.set('ports', handler), () => handlers.delete('ports'))),
      onSerialAutoDetectCandidate: vi.fn(async (handler: Handler) => (handlers.set('candidate', handler), () => handlers.delete('candidate'))),
    } as unknown as SerialSessionServices['api'],
    createManager: () => manager as unknown as DeviceManager,
    notice: {
      success: (text) => notices.push(`success ${text}`),
      warning: (text) => notices.push(`warning ${text}`),
      error: (text) => notices.push(`error ${text}`),
    },
    log: { info: vi.fn(), warn: vi.fn(), error: vi.fn() },
    managerOptions: {},
    saveDialog: vi.fn(async () => '/tmp/serial.log'),
    writeLogFile: vi.fn(async () => {}),
    now: () => Date.now(),
  }
  const state = initialSerialState()
  const session = new SerialSession(state, services)
  const emit = Object.assign((name: string, payload: unknown) => handlers.get(name)?.(payload as never), {
    attached: () => [...handlers.keys()].sort(),
  })
  return { session, state, services, manager, engine, sent, notices, emit, finishScan: () => finishScan() }
}
