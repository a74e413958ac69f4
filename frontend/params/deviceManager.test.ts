import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

import { TransportState } from '../protocol/deviceTransport'
import { MockTransport } from '../protocol/mockTransport'
import type { ProtocolManager } from '../protocol/protocolManager'
import { DeviceManager, withLinkTestCleared, type ManagerStorage } from './deviceManager'
import { ProtocolParam } from './protocolParam'

function fakeEngine() {
  return {
    wake_up: vi.fn(async () => true),
    read_data: vi.fn(async () => true),
    terminate: vi.fn(),
    save_data: vi.fn(async () => true),
    get_last_save_error_message: vi.fn(() => ''),
    build_save_data_commands: vi.fn(() => ['cafe']),
  }
}

function memoryStorage(initial: Record<string, string> = {}): ManagerStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial))
  return { data, get: (key) => data.get(key) ?? null, set: (key, value) => void data.set(key, value), remove: (key) => void data.delete(key) }
}

function harness(storage = memoryStorage()) {
  const transport = new MockTransport()
  const engine = fakeEngine()
  const manager = new DeviceManager({
    transport,
    storage,
    protocolManager: engine as unknown as ProtocolManager,
    changeSchemas: [{ group: { region: { type: 'select', instruction: 0x20, dataPath: 'info.region', label: 'region' } } }],
    wakeAfterConnectMs: 100,
  })
  return { transport, engine, manager, storage }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('DeviceManager', () => {
  it('refuses a target without an id and stores nothing', async () => {
    const { manager, storage } = harness()
    await expect(manager.connect({ name: 'x' })).rejects.toThrow('Missing device id')
    expect(storage.data.size).toBe(0)
  })

  it('remembers the options of each connect, and reads only plain records back', async () => {
    const { manager, storage } = harness()
    await manager.connect({ id: 'dev-1', name: 'Door' })
    expect(JSON.parse(storage.data.get('bluetooth_configs')!)).toEqual({ 'dev-1': { device_id: 'dev-1' } })
    expect(storage.data.get('bluetooth_last_device_name')).toBe('Door')
    for (const stored of ['[1,2]', '7', 'null', '{broken']) {
      expect(harness(memoryStorage({ bluetooth_configs: stored })).manager.getSavedConfigs()).toEqual({})
    }
  })

  it('answers false without sending when the link drops during the wait before the wake', async () => {
    const { manager, transport, engine } = harness()
    await manager.connect({ id: 'dev-1' })
    const result = manager.wakeAndRead()
    transport.setState(TransportState.DISCONNECTED)
    await vi.advanceTimersByTimeAsync(100)
    expect(await result).toEqual({ wakeOk: false, readOk: false })
    expect(engine.wake_up).not.toHaveBeenCalled()
  })

  it('skips the read after a failed wake', async () => {
    const { manager, engine } = harness()
    engine.wake_up.mockResolvedValue(false)
    const result = manager.connectAndInit({ id: 'dev-1' })
    await vi.advanceTimersByTimeAsync(100)
    expect(await result).toEqual({ wakeOk: false, readOk: false })
    expect(engine.read_data).not.toHaveBeenCalled()
  })

  it('writes only changes, and names the engine failure', async () => {
    const { manager, engine, transport } = harness()
    await manager.connect({ id: 'dev-1' })
    const device = new ProtocolParam()
    await transport.updata_param(device)
    expect(await manager.writeConfig(new ProtocolParam())).toEqual({ changed: false, count: 0 })
    expect(engine.save_data).not.toHaveBeenCalled()
    const edited = new ProtocolParam()
    edited.info.region = 5
    expect(await manager.writeConfig(edited)).toEqual({ changed: true, count: 1 })
    engine.save_data.mockResolvedValue(false)
    await expect(manager.writeConfig(edited)).rejects.toThrow('write config failed')
    engine.get_last_save_error_message.mockReturnValue('AppKey: refused')
    await expect(manager.writeConfig(edited)).rejects.toThrow('AppKey: refused')
  })

  it('publishes snapshots, calls a new listener at once, and stops after its removal', async () => {
    const { manager, transport } = harness()
    const seen: (ProtocolParam | null)[] = []
    const remove = manager.onParamChange((param) => seen.push(param))
    const live = new ProtocolParam()
    live.device_model = 'XV8-A'
    await transport.updata_param(live)
    remove()
    await transport.updata_param(live)
    expect(seen).toHaveLength(2)
    expect(seen[1]).not.toBe(live)
    expect(seen[1]?.device_model).toBe('XV8-A')
  })

  it('publishes DISCONNECTED and drops the snapshots even when the close fails', async () => {
    const { manager, transport } = harness()
    await manager.connect({ id: 'dev-1' })
    await transport.updata_param(new ProtocolParam())
    vi.spyOn(transport, 'disconnect').mockRejectedValue(new Error('gone'))
    await expect(manager.disconnect()).rejects.toThrow('gone')
    expect(manager.getState().connectionState).toBe(TransportState.DISCONNECTED)
    expect(manager.getProtocolParam()).toBeNull()
  })

  it('refuses device operations before an engine exists', () => {
    const manager = new DeviceManager({ transport: new MockTransport() })
    expect(() => manager.readAll()).toThrow('Protocol not initialized')
  })
})

describe('withLinkTestCleared', () => {
  it('answers a new tree with fresh link-test results and every other member as it was', () => {
    const tree = new ProtocolParam({ info: { dev_type: 16 } } as never)
    tree.link_test.lorawan.status = 'success'
    tree.link_test.lorawan.rssi = -70
    tree.device_model = 'M1'
    const cleared = withLinkTestCleared(tree)
    expect(cleared).not.toBe(tree)
    expect(cleared).toBeInstanceOf(ProtocolParam)
    expect(cleared.link_test.lorawan.status).toBe('')
    expect(cleared.link_test.lorawan.rssi).toBe(0)
    expect(cleared.info).toBe(tree.info)
    expect(cleared.device_model).toBe('M1')
    // The tree handed out before stays as it was: whoever holds it sees no change inside it.
    expect(tree.link_test.lorawan.status).toBe('success')
  })
})
