import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

import { TransportState } from '../../protocol/deviceTransport'
import type { DeviceManager } from '../../params/deviceManager'
import type { BluetoothDeviceInfo } from '../transportApi'
import {
  BluetoothFlowState,
  BluetoothSession,
  initialBluetoothState,
  type BluetoothSessionServices,
} from './bluetoothSession'
import { normalizeHeartbeatSeconds } from '../../params/heartbeatPeriod'

const device: BluetoothDeviceInfo = { id: 'AA:BB', name: 'Sensor', address: 'AA:BB', rssi: -50, services: [] }

function harness() {
  const engine = {
    wake_up: vi.fn(async () => true),
    read_data: vi.fn(async () => true),
    terminate: vi.fn(),
    set_heartbeat_interval: vi.fn(),
    set_progress_callback: vi.fn(),
  }
  let stateListener: (state: { connected: boolean; connectionState: TransportState }) => void = () => {}
  const report = (connected: boolean) =>
    stateListener({ connected, connectionState: connected ? TransportState.CONNECTED : TransportState.DISCONNECTED })
  const managers: unknown[] = []
  const makeManager = () => {
    const manager = {
      protocolManager: engine,
      getProtocolManager: () => engine,
      connect: vi.fn(async () => report(true)),
      disconnect: vi.fn(async () => report(false)),
      stopScan: vi.fn(async () => {}),
      startScan: vi.fn(async () => {}),
      readAll: vi.fn(async () => true),
      reset: vi.fn(async () => false),
      reboot: vi.fn(async () => true),
      getCurrentConfig: () => ({ device_id: 'AA:BB' }),
      getCurrentDeviceName: () => 'Sensor',
      getSavedConfigs: () => ({}),
      getLastDevice: () => ({ id: 'AA:BB', name: 'Sensor' }),
      onStateChange: (listener: typeof stateListener) => {
        stateListener = listener
        listener({ connected: false, connectionState: TransportState.DISCONNECTED })
        return () => {}
      },
    }
    managers.push(manager)
    return manager
  }
  const notices: string[] = []
  const services: BluetoothSessionServices = {
    createManager: () => makeManager() as unknown as DeviceManager<BluetoothDeviceInfo>,
    managerOptions: {},
    notice: {
      success: (text) => notices.push(`success ${text}`),
      warning: (text) => notices.push(`warning ${text}`),
      error: (text) => notices.push(`error ${text}`),
      info: (text) => notices.push(`info ${text}`),
    },
    log: { info: vi.fn(), warn: vi.fn(), error: vi.fn() },
    translate: (key) => key,
  }
  const state = initialBluetoothState()
  const session = new BluetoothSession(state, services)
  const manager = () => managers.at(-1) as ReturnType<typeof makeManager>
  return { session, state, engine, notices, services, manager, managers }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('normalizeHeartbeatSeconds', () => {
  it.each([
    [0, 1],
    [100, 40],
    [7.6, 8],
    ['  ', 5],
    ['abc', 5],
    [undefined, 5],
  ])('%j gives %i', (input, seconds) => {
    expect(normalizeHeartbeatSeconds(input)).toBe(seconds)
  })
})

describe('connect', () => {
  it('connects, marks the pending read, and refuses a second connect while one runs', async () => {
    const h = harness()
    h.session.getRuntime()
    const connectLater = h.manager().connect.getMockImplementation()!
    h.manager().connect.mockImplementation(() => new Promise((resolve) => setTimeout(resolve, 50)).then(connectLater))
    const first = h.session.connect(device)
    await vi.advanceTimersByTimeAsync(0)
    expect(await h.session.connect(device)).toBe(false)
    await vi.advanceTimersByTimeAsync(50)
    expect(h.notices).toEqual(['info Connecting...'])
    expect(await first).toBe(true)
    expect(h.state.isConnected).toBe(true)
    expect(h.state.pendingAutoRead).toBe(true)
    expect(h.state.flowState).toBe(BluetoothFlowState.Connected)
  })

  it('waits out the cool-down after a disconnect, and a cancel during that wait ends the connect quietly', async () => {
    const h = harness()
    await h.session.connect(device)
    await h.session.disconnect()
    await vi.advanceTimersByTimeAsync(300)
    const connecting = h.session.connect(device)
    await vi.advanceTimersByTimeAsync(800)
    expect(h.manager().connect).toHaveBeenCalledTimes(1)
    h.session.cancelConnectionAttempt()
    await vi.advanceTimersByTimeAsync(200)
    expect(await connecting).toBe(false)
    expect(h.services.log.info).toHaveBeenCalledWith('[BluetoothStore] connect canceled during reconnect cooldown')
    expect(h.notices).toEqual([])
  })

  it('names the time limit when the runtime connect hangs, and closes the link', async () => {
    const h = harness()
    const manager = h.session.getRuntime() as unknown as ReturnType<typeof h.manager>
    manager.connect.mockImplementation(() => new Promise(() => {}))
    const connecting = h.session.connect(device)
    await vi.advanceTimersByTimeAsync(12000)
    expect(await connecting).toBe(false)
    expect(h.notices).toEqual(['error Connect failed: connect timeout'])
    expect(manager.disconnect).toHaveBeenCalled()
  })

  it('sets no cool-down when nothing was connected', async () => {
    const h = harness()
    await h.session.disconnect()
    expect(h.state.reconnectCooldownUntil).toBe(0)
  })
})

describe('wakeAndRead', () => {
  it('retries a wake answered false once and reads', async () => {
    const h = harness()
    await h.session.connect(device)
    h.engine.wake_up.mockResolvedValueOnce(false)
    const reading = h.session.wakeAndRead()
    await vi.advanceTimersByTimeAsync(1000)
    expect(await reading).toBe(true)
    expect(h.engine.wake_up).toHaveBeenCalledTimes(2)
    expect(h.notices).toEqual(['success Read success'])
  })

  it('closes the link when both wakes answer false', async () => {
    const h = harness()
    await h.session.connect(device)
    h.engine.wake_up.mockResolvedValue(false)
    const reading = h.session.wakeAndRead()
    await vi.advanceTimersByTimeAsync(1000)
    expect(await reading).toBe(false)
    expect(h.notices).toEqual(['error Wake failed'])
    expect(h.state.isConnected).toBe(false)
  })

  it('keeps the link when both reads answer false', async () => {
    const h = harness()
    await h.session.connect(device)
    h.engine.read_data.mockResolvedValue(false)
    const reading = h.session.wakeAndRead()
    await vi.advanceTimersByTimeAsync(1000)
    expect(await reading).toBe(false)
    expect(h.notices).toEqual(['warning Read failed'])
    expect(h.state.isConnected).toBe(true)
  })

  it('does not retry a wake that ran out of time', async () => {
    const h = harness()
    await h.session.connect(device)
    h.engine.wake_up.mockImplementation(() => new Promise(() => {}))
    const reading = h.session.wakeAndRead()
    await vi.advanceTimersByTimeAsync(7000)
    expect(await reading).toBe(false)
    expect(h.engine.wake_up).toHaveBeenCalledTimes(1)
    expect(h.notices).toEqual(['error Read failed: wake timeout'])
  })

  it('answers false without a link', async () => {
    const h = harness()
    expect(await h.session.wakeAndRead()).toBe(false)
    expect(h.notices).toEqual(['error Read failed: Device not connected'])
  })
})

describe('tasks and the runtime', () => {
  it('hands a factory reset the device did not take back as false', async () => {
    const h = harness()
    const reset = h.session.factoryReset()
    await vi.advanceTimersByTimeAsync(120)
    expect(await reset).toBe(false)
  })

  it('drops the runtime after two failed closes, and the search then runs on the new one', async () => {
    const h = harness()
    await h.session.connect(device)
    const first = h.manager()
    first.disconnect.mockImplementation(() => new Promise(() => {}))
    const scan = h.session.startScan(1)
    await vi.advanceTimersByTimeAsync(13000)
    await scan
    expect(h.managers).toHaveLength(2)
    expect(first.startScan).not.toHaveBeenCalled()
    expect(h.manager().startScan).toHaveBeenCalledWith(1)
  })
})
