import { describe, expect, it, vi } from 'vitest'
import { SerialConfigActions, type SerialConfigServices, type SerialConfigStore } from './serialConfigActions'
import { fakeNotices } from './testing/configActionFakes'

function fakeStore(overrides: Partial<SerialConfigStore> = {}): SerialConfigStore {
  return {
    serialCfg: { port: 'P1', baud: 115200, data_bits: 8, stop_bits: 1, parity_bits: 0 },
    ports: ['P1'],
    connected: true,
    connecting: false,
    isInitializing: false,
    activeTask: 'none',
    autoDetecting: false,
    autoDetectCandidates: [],
    protocolParam: { info: { dev_type: 1 }, lorawan: { sf: 7 } } as never,
    loadPorts: vi.fn(async () => {}),
    startAutoDetect: vi.fn(async () => {}),
    cancelAutoDetect: vi.fn(),
    connectSerialCandidate: vi.fn(async () => true),
    connectSerial: vi.fn(async () => true),
    wakeAndRead: vi.fn(async () => true),
    runPostReadStartupSequence: vi.fn(async () => true),
    writeConfig: vi.fn(async () => ({ changed: true, count: 1 })),
    reboot: vi.fn(async () => true),
    factoryReset: vi.fn(async () => true),
    disconnect: vi.fn(async () => {}),
    clearProtocolSnapshot: vi.fn(),
    isTaskCanceledError: (error: unknown) => error instanceof Error && error.message === 'task canceled by user',
    startChannelScan: vi.fn(async () => true),
    stopChannelScan: vi.fn(async () => true),
    ...overrides,
  }
}

function fakeServices() {
  const services = {
    ...fakeNotices(),
    console: { warn: vi.fn(), error: vi.fn() },
    session: { setItem: vi.fn() },
    replaceRoute: vi.fn(),
    resetLayout: vi.fn(),
    sleep: async () => {},
    now: () => 0,
  } satisfies SerialConfigServices
  return services
}

async function readPage(store = fakeStore(), services = fakeServices()) {
  const page = new SerialConfigActions(store, services)
  await page.read()
  return { page, store, services }
}

describe('serial configuration actions', () => {
  it('two reads started together wake and read once and share the answer', async () => {
    const store = fakeStore()
    const page = new SerialConfigActions(store, fakeServices())
    const [a, b] = await Promise.all([page.read(), page.read()])
    expect([a, b]).toEqual([true, true])
    expect(store.wakeAndRead).toHaveBeenCalledTimes(1)
  })

  it('a save with nothing the device manager must write shows no success and clears the pending bar', async () => {
    const { page, services } = await readPage(fakeStore({ writeConfig: vi.fn(async () => ({ changed: false, count: 0 })) }))
    page.config.lorawan.cast_mode = 1
    page.config.extra = 1
    expect(page.hasPendingChanges).toBe(true)
    expect(await page.save()).toBe(false)
    expect(services.toast.restartRequired).not.toHaveBeenCalled()
    expect(page.hasPendingChanges).toBe(false)
  })

  it('a save with no difference sends nothing and warns', async () => {
    const { page, store, services } = await readPage()
    expect(await page.save()).toBe(false)
    expect(store.writeConfig).not.toHaveBeenCalled()
    expect(services.toast.warning).toHaveBeenCalledWith('msg.no_changes')
  })

  it('a save that writes shows the restart notice whose action restarts and disconnects', async () => {
    const { page, store, services } = await readPage()
    page.config.lorawan.sf = 9
    expect(await page.save()).toBe(true)
    const { onRestart } = services.toast.restartRequired.mock.calls[0]![0] as { onRestart: () => Promise<void> }
    await onRestart()
    expect(services.session.setItem).toHaveBeenCalledWith('serial_config_delay_home_scan', '1')
    expect(store.reboot).toHaveBeenCalled()
    expect(store.disconnect).toHaveBeenCalled()
  })

  describe('after a save the form shows what the device holds', () => {
    type Tree = { info: { dev_type: number }; period: number; backoff: { min: number }; live: number }
    const deviceTree = (period: number, backoffMin: number, live = 0): Tree => ({ info: { dev_type: 1 }, period, backoff: { min: backoffMin }, live })

    it.each([
      { device: 'takes both sets', holds: deviceTree(600, 20), fails: false, pendingAfter: false, restored: { period: 600, min: 20 } },
      { device: 'takes only the period', holds: deviceTree(600, 10), fails: true, pendingAfter: true, restored: { period: 600, min: 10 } },
    ])('a device that $device', async ({ holds, fails, pendingAfter, restored }) => {
      const store = fakeStore({ protocolParam: deviceTree(300, 10) as never })
      // The store's model changes as the device acknowledges each set, before the save answers.
      store.writeConfig = vi.fn(async () => {
        store.protocolParam = holds as never
        if (fails) throw new Error('These settings were not saved: Activation backoff')
        return { changed: true, count: 2 }
      })
      const { page, services } = await readPage(store)
      page.config.period = 600
      page.config.backoff.min = 20
      expect(await page.save()).toBe(!fails)

      // Heartbeats answer with new live data; the model keeps what the device took.
      for (const live of [1, 2, 3]) {
        store.protocolParam = { ...holds, live } as never
        page.followStore()
      }
      expect({ period: page.config.period, min: page.config.backoff.min, live: page.config.live }).toEqual({ period: 600, min: 20, live: 3 })
      expect(page.hasPendingChanges).toBe(pendingAfter)
      if (fails) expect(services.toast.errorDetail).toHaveBeenCalledWith('config.save_failed', 'These settings were not saved: Activation backoff')
      else expect(await page.save()).toBe(false)
      if (!fails) expect(services.toast.warning).toHaveBeenCalledWith('msg.no_changes')
      page.restore()
      expect({ period: page.config.period, min: page.config.backoff.min }).toEqual(restored)
    })
  })

  it.each([
    ['restart', 'reboot', 'config.restart_failed'],
    ['factoryReset', 'factoryReset', 'config.reset_failed'],
  ] as const)('%s that the device did not take shows the failure and keeps the page', async (action, storeCall, text) => {
    const store = fakeStore({ [storeCall]: vi.fn(async () => false) })
    const { page, services } = await readPage(store)
    await page[action]()
    expect(services.toast.error).toHaveBeenCalledWith(text)
    expect(services.toast.success).not.toHaveBeenCalledWith(expect.stringMatching(/restart_success|reset_success/))
    expect(store.clearProtocolSnapshot).not.toHaveBeenCalled()
    expect(services.replaceRoute).not.toHaveBeenCalled()
  })

  it('a reset the device took returns home', async () => {
    const { page, services } = await readPage()
    await page.factoryReset()
    expect(services.toast.success).toHaveBeenCalledWith('config.reset_success')
    expect(services.replaceRoute).toHaveBeenCalledWith('/desktop/home')
  })

  it('entering with a link whose read fails disconnects', async () => {
    const store = fakeStore({ wakeAndRead: vi.fn(async () => false) })
    const page = new SerialConfigActions(store, fakeServices())
    await page.enter()
    await page.enter()
    expect(store.wakeAndRead).toHaveBeenCalledTimes(1)
    expect(store.disconnect).toHaveBeenCalled()
  })

  it('entering without a link searches the remembered port, then all, and reads a single answer', async () => {
    const candidate = { port: 'P1', baud: 9600, dataBits: 8, stopBits: 1, parityBits: 0, devEui: '' }
    const store = fakeStore({ connected: false })
    store.startAutoDetect = vi.fn(async (options) => {
      store.autoDetectCandidates = options.ports?.length === 1 && options.bauds ? [] : [candidate]
    })
    store.connectSerialCandidate = vi.fn(async () => ((store.connected = true), true))
    const page = new SerialConfigActions(store, fakeServices())
    await page.enter()
    expect(vi.mocked(store.startAutoDetect).mock.calls.map((call) => call[0])).toEqual([
      { ports: ['P1'], bauds: [115200], silent: true },
      { ports: ['P1'], bauds: undefined, silent: true },
    ])
    expect(store.wakeAndRead).toHaveBeenCalledTimes(1)
  })

  it('new device values keep the pending edits; another device type replaces them', async () => {
    const { page, store } = await readPage()
    page.config.lorawan.sf = 9
    store.protocolParam = { info: { dev_type: 1 }, lorawan: { sf: 7, adr: true } } as never
    page.followStore()
    expect(page.config.lorawan).toEqual({ sf: 9, adr: true })
    store.protocolParam = { info: { dev_type: 16 }, lorawan: { sf: 8 } } as never
    page.followStore()
    expect(page.config.lorawan).toEqual({ sf: 8 })
  })
})

describe('band map start and stop', () => {
  const range = { channelStart: 0, channelEnd: 7, sfStart: 7, sfEnd: 12 }

  it.each([
    ['started', fakeStore(), 'success', 'channel_scan.started'],
    ['refused', fakeStore({ startChannelScan: vi.fn(async () => false) }), 'warning', 'channel_scan.start_failed'],
    ['failed', fakeStore({ startChannelScan: vi.fn().mockRejectedValue(new Error('busy')) }), 'error', 'channel_scan.start_failed'],
    ['without a link', fakeStore({ connected: false }), 'warning', 'channel_scan.connect_first'],
  ] as const)('a start %s shows its notice', async (_, store, kind, text) => {
    const services = fakeServices()
    await new SerialConfigActions(store, services).startChannelScan(range)
    expect(services.toast[kind]).toHaveBeenCalledWith(text)
  })

  it('a refused stop says so', async () => {
    const services = fakeServices()
    await new SerialConfigActions(fakeStore({ stopChannelScan: vi.fn(async () => false) }), services).stopChannelScan()
    expect(services.toast.warning).toHaveBeenCalledWith('channel_scan.stop_failed')
  })
})
