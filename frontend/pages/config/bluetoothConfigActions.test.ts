import { beforeEach, describe, expect, it, vi } from 'vitest'
import { schemaFixture } from '../../params/importSchemaFixture'
import { BluetoothConfigActions, type BluetoothConfigServices, type BluetoothConfigStore } from './bluetoothConfigActions'
import { fakeNotices } from './testing/configActionFakes'

const CANCELLED = new Error('task cancelled')

function fakeStore(overrides: Partial<BluetoothConfigStore> = {}): BluetoothConfigStore {
  let pendingRead = true
  return {
    isConnected: true,
    isInitializing: false,
    activeTask: 'none',
    devices: [{ id: 'a' }],
    consumePendingAutoRead: vi.fn(() => {
      const pending = pendingRead
      pendingRead = false
      return pending
    }),
    wakeAndRead: vi.fn(async () => true),
    runPostReadStartupSequence: vi.fn(async () => undefined),
    reboot: vi.fn(async () => true),
    factoryReset: vi.fn(async () => true),
    disconnect: vi.fn(async () => undefined),
    clearProtocolSnapshot: vi.fn(),
    isTaskCanceledError: (error) => error === CANCELLED,
    protocolParam: { info: { dev_type: 1 }, lorawan: { sf: 7 } } as never,
    writeConfig: vi.fn(async () => ({ changed: true, count: 1 })),
    ...overrides,
  }
}

function fakeServices(route = '/desktop/bluetooth-config', fromHome = '1') {
  const deferred: (() => void)[] = []
  const storage = new Map<string, string>(fromHome ? [['bluetooth_config_entry_from_home', fromHome]] : [])
  const services = {
    ...fakeNotices(),
    session: { getItem: (key: string) => storage.get(key) ?? null, removeItem: (key: string) => void storage.delete(key) },
    currentRoute: () => route,
    pushRoute: vi.fn(),
    replaceRoute: vi.fn(),
    resetLayout: vi.fn(),
    defer: (run: () => void) => void deferred.push(run),
  } satisfies BluetoothConfigServices
  return { services, deferred, storage }
}

const settle = () => new Promise<void>((resolve) => queueMicrotask(() => queueMicrotask(() => setTimeout(resolve, 0))))

describe('arriving from the home dashboard', () => {
  let store: BluetoothConfigStore

  beforeEach(() => {
    store = fakeStore()
  })

  it('reads once when the entry check and the link watch both see the connect', async () => {
    const { services, deferred, storage } = fakeServices()
    const page = new BluetoothConfigActions(store, services)
    page.active = true
    page.checkEntry()
    page.linkChanged(true, false)
    deferred.forEach((run) => run())
    await settle()
    expect(store.wakeAndRead).toHaveBeenCalledTimes(1)
    expect(page.configOld).toEqual({ info: { dev_type: 1 }, lorawan: { sf: 7, cast_mode: 0 } })
    expect(store.runPostReadStartupSequence).toHaveBeenCalledTimes(1)
    expect(storage.size).toBe(0)
  })

  it.each([
    ['without a pending read', fakeStore({ consumePendingAutoRead: () => false }), '1', '/desktop/bluetooth-config'],
    ['without the flag', fakeStore(), '', '/desktop/bluetooth-config'],
    ['on another route', fakeStore(), '1', '/desktop/home'],
    ['while a task runs', fakeStore({ activeTask: 'read' }), '1', '/desktop/bluetooth-config'],
  ])('does not read %s', async (_, current, flag, route) => {
    const { services } = fakeServices(route, flag)
    new BluetoothConfigActions(current, services).checkEntry()
    await settle()
    expect(current.wakeAndRead).not.toHaveBeenCalled()
  })

  it('ends a cancelled automatic read without a notice', async () => {
    const current = fakeStore({ wakeAndRead: vi.fn().mockRejectedValue(CANCELLED) })
    const { services } = fakeServices()
    new BluetoothConfigActions(current, services).checkEntry()
    await settle()
    expect(services.toast.error).not.toHaveBeenCalled()
    expect(services.log.error).not.toHaveBeenCalled()
  })

  it('returns home and empties the device list when the link drops', () => {
    const { services } = fakeServices()
    const page = new BluetoothConfigActions(store, services)
    page.active = true
    page.linkChanged(false, true)
    expect(store.devices).toEqual([])
    expect(services.pushRoute).toHaveBeenCalledWith('/desktop/home')
  })
})

describe('device actions', () => {
  it('warns and reads nothing without a link', async () => {
    const store = fakeStore({ isConnected: false })
    const { services } = fakeServices()
    expect(await new BluetoothConfigActions(store, services).read()).toBe(false)
    expect(services.toast.warning).toHaveBeenCalledWith('desktop.serialAssistantPage.notConnected')
    expect(store.wakeAndRead).not.toHaveBeenCalled()
  })

  it('reports a failed post-read sequence as a failed read', async () => {
    const store = fakeStore({ runPostReadStartupSequence: vi.fn().mockRejectedValue(new Error('gone')) })
    const { services } = fakeServices()
    expect(await new BluetoothConfigActions(store, services).read()).toBe(false)
    expect(services.toast.error).toHaveBeenCalledWith('bluetooth.read_failed')
  })

  it.each([
    ['restart', 'reboot', 'config.restart_failed'],
    ['factoryReset', 'factoryReset', 'config.reset_failed'],
  ] as const)('%s refused by the device shows the failure and stays on the page with the link', async (action, operation, failure) => {
    const store = fakeStore({ [operation]: vi.fn(async () => false) })
    const { services } = fakeServices()
    await new BluetoothConfigActions(store, services)[action]()
    expect(services.toast.error).toHaveBeenCalledWith(failure)
    expect(services.toast.success).not.toHaveBeenCalled()
    expect(services.replaceRoute).not.toHaveBeenCalled()
    expect(store.disconnect).not.toHaveBeenCalled()
    expect(store.clearProtocolSnapshot).not.toHaveBeenCalled()
  })

  it('restarts, clears the snapshot and closes the link', async () => {
    const store = fakeStore()
    const { services } = fakeServices()
    await new BluetoothConfigActions(store, services).restart()
    expect(services.toast.success).toHaveBeenCalledWith('config.restart_success')
    expect(store.clearProtocolSnapshot).toHaveBeenCalled()
    expect(store.disconnect).toHaveBeenCalled()
  })

  it('resets, goes home and closes the link', async () => {
    const store = fakeStore()
    const { services } = fakeServices()
    await new BluetoothConfigActions(store, services).factoryReset()
    expect(services.toast.success).toHaveBeenCalledWith('config.reset_success')
    expect(services.replaceRoute).toHaveBeenCalledWith('/desktop/home')
    expect(store.disconnect).toHaveBeenCalled()
  })

  it('closes the link after a failed restart on disconnect', async () => {
    const store = fakeStore({ reboot: vi.fn().mockRejectedValue(new Error('no answer')) })
    const { services } = fakeServices()
    await new BluetoothConfigActions(store, services).disconnectDevice()
    expect(services.log.warn).toHaveBeenCalledWith('Reboot before disconnect failed: no answer')
    expect(store.disconnect).toHaveBeenCalled()
  })
})

describe('the edited copy', () => {
  async function readPage(store = fakeStore()) {
    const { services } = fakeServices()
    const page = new BluetoothConfigActions(store, services)
    expect(await page.read()).toBe(true)
    return { page, store, services }
  }

  it('saves an edit with the restart notice, whose action restarts and closes the link', async () => {
    const store = fakeStore()
    // As the device manager does, the store's model takes the set the device acknowledged.
    store.writeConfig = vi.fn(async (edited) => {
      store.protocolParam = JSON.parse(JSON.stringify(edited)) as never
      return { changed: true, count: 1 }
    })
    const { page, services } = await readPage(store)
    page.config.lorawan.sf = 9
    expect(await page.save()).toBe(true)
    expect(store.writeConfig).toHaveBeenCalledWith(expect.objectContaining({ lorawan: expect.objectContaining({ sf: 9 }) }), expect.any(Function))
    expect(page.hasPendingChanges).toBe(false)
    const [{ onRestart }] = vi.mocked(services.toast.restartRequired).mock.calls[0]!
    await onRestart()
    expect(store.reboot).toHaveBeenCalled()
    expect(store.disconnect).toHaveBeenCalled()
  })

  it('logs a failed save under its own name and names the failure', async () => {
    const { page, services } = await readPage(fakeStore({ writeConfig: vi.fn().mockRejectedValue('set 0x10 refused') }))
    page.config.lorawan.sf = 9
    expect(await page.save()).toBe(false)
    expect(services.log.error).toHaveBeenCalledWith('Write bluetooth config failed', 'set 0x10 refused')
    expect(services.toast.errorDetail).toHaveBeenCalledWith('config.save_failed', 'set 0x10 refused')
    expect(page.hasPendingChanges).toBe(true)
  })

  it('saves an import at once and says how many values did not fit', async () => {
    const { page, store, services } = await readPage()
    const skipped = [{ path: 'lorawan.tx_power', value: 99 }]
    expect(await page.importConfig({ info: { region: 1 } }, skipped, schemaFixture)).toBe(true)
    expect(services.toast.warning).toHaveBeenCalledWith('config.transfer_import_skipped')
    expect(store.writeConfig).toHaveBeenCalledWith(expect.objectContaining({ info: { dev_type: 1, region: 1 } }), expect.any(Function))
  })
})
