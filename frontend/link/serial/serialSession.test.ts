import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

import { ProtocolParam } from '../../params/protocolParam'
import { DataSource } from '../transportRecords'
import { TASK_CANCELED } from '../deviceTasks'
import { serialHarness } from '../testing/serialHarness'

const t = (key: string) => key

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('connect and the log', () => {
  it('connects on the only listed port, logs the link and numbers records for the session', async () => {
    const { session, state, notices, emit } = serialHarness()
    expect(await session.connectSerial(t)).toBe(true)
    expect(state.serialCfg.port).toBe('COM3')
    expect(notices).toEqual(['success desktop.serialAssistantPage.connectSuccess'])
    emit('transport_data', { source: DataSource.Serial, hex: '1B5B33316D4F4B', datatime: '2026-12-16 12:00:00.000', time_diff: '+0ms', segments: [] })
    emit('transport_data', { source: DataSource.Serial, direction: 'tx', hex: '0102' })
    emit('transport_data', { source: DataSource.Bluetooth, hex: '03' })
    expect(state.log.records.map((record) => [record.id, record.direction, record.ascii])).toEqual([
      [1, 'sys', '[connected]'],
      [2, 'rx', '.[31mOK'],
      [3, 'tx', '..'],
    ])
    session.clearLogs()
    emit('transport_data', { source: DataSource.Serial, hex: '41' })
    expect(state.log.records[0].id).toBe(4)
  })

  it('logs a lost link once', async () => {
    const { session, state, emit } = serialHarness()
    await session.connectSerial(t)
    emit('transport_status', { source: DataSource.Serial, connected: false })
    emit('transport_status', { source: DataSource.Serial, connected: false })
    expect(state.log.records.filter((record) => record.ascii === '[serial disconnected]')).toHaveLength(1)
    expect(state.connected).toBe(false)
  })

  it('refuses to connect during an exclusive session, silently', async () => {
    const { session, state, notices, services } = serialHarness()
    state.exclusiveSessionActive = true
    expect(await session.connectSerial(t)).toBe(false)
    expect(notices).toEqual([])
    expect(services.log.warn).toHaveBeenCalledWith('[SerialStore] connect skipped: serial is owned by an exclusive session')
  })

  it('waits for a running search to end before it connects, and the search end keeps the link', async () => {
    const h = serialHarness()
    const search = h.session.startAutoDetect({ silent: true })
    await vi.advanceTimersByTimeAsync(100)
    expect(h.state.autoDetecting).toBe(true)
    const connecting = h.session.connectSerial(t)
    await vi.advanceTimersByTimeAsync(120)
    expect(h.manager.connectWithOptions).not.toHaveBeenCalled()
    h.finishScan()
    await search
    await vi.advanceTimersByTimeAsync(60)
    expect(await connecting).toBe(true)
    expect(h.state.connected).toBe(true)
    expect(h.state.autoDetecting).toBe(false)
  })

  it('keeps connecting through the end of a search whose stop timed out', async () => {
    const h = serialHarness()
    let opened: () => void = () => {}
    h.manager.connectWithOptions.mockImplementation(() => new Promise<void>((resolve) => (opened = resolve)))
    const search = h.session.startAutoDetect({ silent: true })
    await vi.advanceTimersByTimeAsync(100)
    const connecting = h.session.connectSerial(t)
    await vi.advanceTimersByTimeAsync(3100)
    expect(h.manager.connectWithOptions).toHaveBeenCalled()
    h.finishScan()
    await search
    expect(h.state.connecting).toBe(true)
    opened()
    expect(await connecting).toBe(true)
    expect(h.state).toMatchObject({ connected: true, connecting: false })
  })

  it('reads the link again when a search ends, so a link lost while it wound down is not shown as connected', async () => {
    const h = serialHarness()
    const search = h.session.startAutoDetect({ silent: true })
    await vi.advanceTimersByTimeAsync(100)
    const connecting = h.session.connectSerial(t)
    await vi.advanceTimersByTimeAsync(3100)
    expect(await connecting).toBe(true)
    vi.mocked(h.services.api.getTransportStatus).mockResolvedValue(false)
    h.emit('transport_status', { source: DataSource.Serial, connected: false })
    h.finishScan()
    await search
    await vi.advanceTimersByTimeAsync(0)
    expect(h.state.connected).toBe(false)
    expect(h.state.log.records.map((record) => record.ascii)).toContain('[serial disconnected]')
  })
})

describe('the transport listeners', () => {
  it('are bound once: a second caller waits until both exist, and a failed binding leaves none', async () => {
    const h = serialHarness()
    const onStatus = vi.mocked(h.services.api.onTransportStatus)
    const subscribe = onStatus.getMockImplementation()!
    onStatus.mockImplementationOnce(async () => {
      throw 'cannot listen to transport_status'
    })
    await expect(h.session.bindTransportListeners()).rejects.toBe('cannot listen to transport_status')
    expect(h.emit.attached()).toEqual([])

    let statusReady: () => void = () => {}
    onStatus.mockImplementationOnce((handler) => new Promise((resolve) => (statusReady = () => resolve(subscribe(handler)))))
    const first = h.session.bindTransportListeners()
    let secondDone = false
    const second = h.session.bindTransportListeners().then(() => (secondDone = true))
    await vi.advanceTimersByTimeAsync(0)
    expect(secondDone).toBe(false)
    statusReady()
    await Promise.all([first, second])
    expect(h.emit.attached()).toEqual(['transport_data', 'transport_status'])
    expect(h.services.api.onTransportData).toHaveBeenCalledTimes(2)
  })
})

describe('sending', () => {
  it.each([
    ['01 02 with CR LF', { data: '01 02', isHex: true, addCrlf: true }, [['01020D0A', true, DataSource.Serial]], []],
    ['text with CR LF', { data: 'AT', isHex: false, addCrlf: true }, [['AT\r\n', false, DataSource.Serial]], []],
    ['0x1, which is not hex', { data: '0x1', isHex: true }, [], ['warning desktop.serialAssistantPage.invalidHex']],
    ['"0x12 0x34", whose x is no separator', { data: '0x12 0x34', isHex: true }, [], ['warning desktop.serialAssistantPage.invalidHex']],
  ])('%s', async (_case, payload, expectedSent, expectedNotices) => {
    const h = serialHarness()
    await h.session.connectSerial()
    await h.session.sendData(t, payload)
    expect(h.sent).toEqual(expectedSent)
    expect(h.notices).toEqual(expectedNotices)
  })

  it('warns instead of sending without a link', async () => {
    const h = serialHarness()
    await h.session.sendData(t, { data: 'AT' })
    expect(h.notices).toEqual(['warning desktop.serialAssistantPage.notConnected'])
  })
})

describe('device tasks', () => {
  it('waits out the settling time after a connect, then wakes and reads to 100 %', async () => {
    const h = serialHarness()
    await h.session.connectSerial()
    await vi.advanceTimersByTimeAsync(50)
    const reading = h.session.wakeAndRead()
    await vi.advanceTimersByTimeAsync(129)
    expect(h.engine.wake_up).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(h.engine.wake_up).toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(0)
    expect(h.state.activeTask).toBe('read')
    await vi.advanceTimersByTimeAsync(120)
    expect(await reading).toBe(true)
    expect(h.state.activeTask).toBe('none')
    expect(h.engine.set_heartbeat_interval).toHaveBeenCalled()
  })

  it('fails a cancelled read with the cancel text and leaves no task running', async () => {
    const h = serialHarness()
    await h.session.connectSerial()
    h.engine.read_data.mockImplementation(() => new Promise(() => {}))
    const reading = h.session.wakeAndRead().catch((error: Error) => error.message)
    await vi.advanceTimersByTimeAsync(200)
    h.session.cancelCurrentTask()
    await vi.advanceTimersByTimeAsync(32000)
    expect(await reading).toBe(TASK_CANCELED)
    expect(h.state.activeTask).toBe('none')
  })

  it('answers a restart or reset that the device did not take as false', async () => {
    const h = serialHarness()
    await h.session.connectSerial()
    const reset = h.session.factoryReset()
    await vi.advanceTimersByTimeAsync(120)
    expect(await reset).toBe(false)
  })

  it('warns of a save with nothing to write and still ends at 100 %', async () => {
    const h = serialHarness()
    await h.session.connectSerial()
    const progress: (number | null)[] = []
    const saving = h.session.writeConfig({} as never, t)
    await vi.advanceTimersByTimeAsync(0)
    progress.push(h.state.taskProgress)
    await vi.advanceTimersByTimeAsync(120)
    expect(await saving).toEqual({ changed: false, count: 0 })
    expect(progress).toEqual([100])
    expect(h.notices).toContain('warning No changes to save')
  })

  it('marks a channel-scan start pending until it is answered; a second start shares it and keeps what the first gathered', async () => {
    const h = serialHarness()
    await h.session.connectSerial()
    let answer: (started: boolean) => void = () => {}
    // Like the engine, one start in flight: a second call gets the same answer.
    const pending = new Promise<boolean>((resolve) => (answer = resolve))
    h.engine.channel_scan_start.mockImplementation(() => pending)
    const range = { channelStart: 0, channelEnd: 7, sfStart: 7, sfEnd: 12 }
    const first = h.session.startChannelScan(range)
    expect(h.state.channelScanStarting).toBe(true)
    const report = h.engine.on_channel_scan_report.mock.calls[0]![0] as (report: unknown) => void
    report({ frameType: 'result', round: 0, channel: 3, sf: 7, rssiAvg: -90 })
    const second = h.session.startChannelScan(range)
    await vi.advanceTimersByTimeAsync(100)
    expect(h.state.channelScanResults).toHaveLength(1)
    answer(true)
    expect(await Promise.all([first, second])).toEqual([true, true])
    expect(h.state.channelScanStarting).toBe(false)
    expect(h.state.channelScanRunning).toBe(true)
  })

  it('refuses a task without a link', async () => {
    const h = serialHarness()
    await expect(h.session.readAll()).rejects.toThrow('Device not connected')
  })
})

describe('the parameter tree', () => {
  it('is replaced, not changed inside, when the link-test results are reset', async () => {
    const h = serialHarness()
    const tree = new ProtocolParam()
    tree.link_test.lorawan.status = 'failed'
    h.state.protocolParam = tree
    h.session.resetLinkTestState()
    expect(h.state.protocolParam).not.toBe(tree)
    expect(h.state.protocolParam?.link_test.lorawan.status).toBe('')
  })
})
