// The front end's one serial device session: the serial form and port list, the automatic search,
// connect and disconnect, the assistant's log and send box, device tasks through the device
// manager, the channel-scan view, the exclusive session of the private-protocol master, and the
// raw bridge for the firmware upgrade. Plain TypeScript over a state object and injected services:
// the Pinia store makes the state reactive, tests use a plain one.

import { TransportState } from '../../protocol/deviceTransport'
import type { ProtocolManager } from '../../protocol/protocolManager'
import type { DeviceState } from '../../protocol/records'
import { DeviceManager, withLinkTestCleared, type DeviceManagerOptions } from '../../params/deviceManager'
import { heartbeatPeriodMs } from '../../params/heartbeatPeriod'
import type { ProtocolParam } from '../../params/protocolParam'
import { errorText } from '../../shell/utils/errorText'
import { sleep, withTimeout } from '../../shell/utils/timing'
import { beginDeviceTask, bindManagerEvents, bindTaskProgress, endDeviceTask, isTaskCanceledError, TASK_CANCELED, type DeviceTaskState } from '../deviceTasks'
import type { AutoDetectCandidate, transportApi as TransportApi } from '../transportApi'
import { otaBridgeOver, type OtaBridge } from '../otaBridge'
import { ListenerSet } from '../listenerSet'
import { DataSource, type ConnectionStatus, type TransportData } from '../transportRecords'
import { ChannelScanBoard, emptyChannelScanView, type ChannelScanReportLike, type ChannelScanView } from './channelScanBoard'
import { findListedPort, placeCandidate, pruneAutoDetectCandidates, syncedPort } from './portNames'
import { appendLogRecord, clearSerialLog, emptySerialLog, savedLogText, textAsHex, type SerialLog } from './serialLog'

export enum SerialFlowState {
  Idle = 'idle',
  Connecting = 'connecting',
  Connected = 'connected',
  Initializing = 'initializing',
  Disconnecting = 'disconnecting',
}

export type SerialTask = 'none' | 'wake' | 'read' | 'save' | 'reset' | 'reboot'

export const DEVICE_NOT_CONNECTED = 'Device not connected'

/** Every wait of the session; tests shorten them. */
export const SERIAL_TIMING = {
  connectMs: 10000,
  disconnectMs: 7000,
  wakeMs: 7000,
  readMs: 32000,
  writeMs: 32000,
  resetMs: 12000,
  rebootMs: 12000,
  /** A wake waits until this long after the last successful connect. */
  settleAfterConnectMs: 180,
  /** A finished task holds its 100 % this long. */
  holdCompleteMs: 120,
  stopSearchLimitMs: 3000,
  stopSearchStepMs: 60,
  searchCleanupMs: 100,
  portWatchMs: 1000,
  firstPortLoadMs: 100,
  txNoticeMs: 500,
}
export type SerialTiming = typeof SERIAL_TIMING

export interface SerialForm {
  port: string
  baud: number
  data_bits: number
  stop_bits: number
  parity_bits: number
}

export interface SerialSessionState extends DeviceTaskState, ChannelScanView {
  serialCfg: SerialForm
  connecting: boolean
  sending: boolean
  connected: boolean
  loadingPorts: boolean
  rxShowHex: boolean
  rxShowTime: boolean
  txSendHex: boolean
  txAddCrlf: boolean
  inputValue: string
  classicMode: boolean
  ports: string[]
  log: SerialLog
  flowState: SerialFlowState
  protocolParam: ProtocolParam | null
  deviceState: DeviceState | null
  autoDetecting: boolean
  autoDetectCanceling: boolean
  exclusiveSessionActive: boolean
  autoDetectCandidates: AutoDetectCandidate[]
  lorawanTxNotifyActive: boolean
  lorawanTxNotifyLast: unknown
  /** A channel-scan start waits for its answer: Start stays disabled meanwhile. */
  channelScanStarting: boolean
}

export function initialSerialState(): SerialSessionState {
  return {
    serialCfg: { port: '', baud: 115200, data_bits: 8, stop_bits: 1, parity_bits: 0 },
    connecting: false,
    sending: false,
    connected: false,
    loadingPorts: false,
    rxShowHex: false,
    rxShowTime: true,
    txSendHex: true,
    txAddCrlf: false,
    inputValue: '',
    classicMode: false,
    ports: [],
    log: emptySerialLog(),
    flowState: SerialFlowState.Idle,
    protocolParam: null,
    deviceState: null,
    isInitializing: false,
    activeTask: 'none',
    taskProgress: null,
    initStage: 'wake',
    initProgress: null,
    autoDetecting: false,
    autoDetectCanceling: false,
    exclusiveSessionActive: false,
    autoDetectCandidates: [],
    ...emptyChannelScanView(),
    lorawanTxNotifyActive: false,
    lorawanTxNotifyLast: null,
    channelScanStarting: false,
  }
}

export type Translator = (key: string) => string

export interface SerialSessionServices {
  api: Pick<
    typeof TransportApi,
    | 'getSerialPorts'
    | 'scanSerialAutoDetectStream'
    | 'cancelSerialAutoDetect'
    | 'disconnectTransport'
    | 'getTransportStatus'
    | 'sendTransportData'
    | 'getSerialConnectionInfo'
    | 'onTransportData'
    | 'onTransportStatus'
    | 'onSerialAutoDetectPorts'
    | 'onSerialAutoDetectCandidate'
  >
  createManager: (options: Omit<DeviceManagerOptions, 'transport'>) => DeviceManager
  notice: { success(text: string): void; warning(text: string): void; error(text: string): void }
  log: { info(text: string, ...more: unknown[]): void; warn(text: string, ...more: unknown[]): void; error(text: string, ...more: unknown[]): void }
  managerOptions: Omit<DeviceManagerOptions, 'transport'>
  saveDialog: (defaultName: string) => Promise<string | null>
  writeLogFile: (path: string, text: string) => Promise<void>
  now?: () => number
  timing?: Partial<SerialTiming>
}

const noticeText = (text: string, error: unknown) => `${text}: ${errorText(error)}`.trim()

export function deriveSerialFlowState(state: Pick<SerialSessionState, 'isInitializing' | 'connecting' | 'connected'>): SerialFlowState {
  if (state.isInitializing) return SerialFlowState.Initializing
  if (state.connecting) return state.connected ? SerialFlowState.Disconnecting : SerialFlowState.Connecting
  return state.connected ? SerialFlowState.Connected : SerialFlowState.Idle
}

export class SerialSession {
  readonly timing: SerialTiming
  private manager: DeviceManager | null = null
  private readonly channelScan: ChannelScanBoard
  private searchCancelled = false
  private taskCanceled = false
  private readonly transportListeners = new ListenerSet(() => {
    // A binding makes the manager first, and lists the ports once it is in place.
    this.getSerialManager()
    setTimeout(() => void this.loadPorts(), this.timing.firstPortLoadMs)
    const { api } = this.services
    return [
      () => api.onTransportData((record) => this.takeRecord(record)),
      () => api.onTransportStatus((status) => this.takeStatus(status)),
    ]
  })
  private portWatcher: ReturnType<typeof setInterval> | undefined
  private txNoticeTimer: ReturnType<typeof setTimeout> | undefined
  private lastConnectAt = 0
  private connectRun: Promise<boolean> | null = null

  constructor(
    readonly state: SerialSessionState,
    private readonly services: SerialSessionServices,
  ) {
    this.timing = { ...SERIAL_TIMING, ...services.timing }
    this.channelScan = new ChannelScanBoard(state)
  }

  private now(): number {
    return (this.services.now ?? Date.now)()
  }

  get effectiveConnected(): boolean {
    return !this.state.autoDetecting && this.state.connected
  }

  get deviceType(): number {
    const type = this.state.protocolParam?.info?.dev_type
    return typeof type === 'number' ? type : 0
  }

  private deriveFlow(): void {
    this.state.flowState = deriveSerialFlowState(this.state)
  }

  // The device manager and its bindings.

  getSerialManager(): DeviceManager {
    if (this.manager) return this.manager
    const manager = this.services.createManager(this.services.managerOptions)
    this.manager = manager
    bindManagerEvents(manager as never, {
      onStateChange: ((managerState: { connected: boolean; connectionState: TransportState }) => {
        if (this.state.autoDetecting) return
        this.state.connected = managerState.connected
        this.state.connecting =
          managerState.connectionState === TransportState.CONNECTING || managerState.connectionState === TransportState.DISCONNECTING
        this.deriveFlow()
      }) as never,
      onParamChange: ((param: ProtocolParam | null) => (this.state.protocolParam = param)) as never,
      onDeviceStateChange: ((deviceState: DeviceState | null) => (this.state.deviceState = deviceState)) as never,
    })
    const engine = manager.getProtocolManager()
    engine.on_channel_scan_report((report) => this.channelScan.take(report as ChannelScanReportLike))
    engine.on_lorawan_tx_notify((notice) => this.takeTxNotice(notice))
    return manager
  }

  private engine(): ProtocolManager {
    return this.getSerialManager().getProtocolManager()
  }

  // Ports.

  private applyPortList(list: string[]): void {
    this.state.ports = list
    this.state.autoDetectCandidates = pruneAutoDetectCandidates(this.state.autoDetectCandidates, list)
    this.state.serialCfg.port = syncedPort(this.state.serialCfg.port, list)
  }

  async loadPorts(t?: Translator): Promise<void> {
    this.state.loadingPorts = true
    try {
      this.applyPortList(await this.services.api.getSerialPorts())
    } catch (error) {
      if (t) this.services.notice.error(noticeText(t('desktop.serialAssistantPage.loadPortsFailed'), error))
      else console.error('Failed to load ports:', error)
    } finally {
      this.state.loadingPorts = false
    }
  }

  startPortWatcher(): void {
    this.stopPortWatcher()
    const refresh = () => this.services.api.getSerialPorts().then((list) => this.applyPortList(list), () => {})
    void refresh()
    this.portWatcher = setInterval(refresh, this.timing.portWatchMs)
  }

  stopPortWatcher(): void {
    clearInterval(this.portWatcher)
    this.portWatcher = undefined
  }

  clearAutoDetectCandidates(): void {
    this.state.autoDetectCandidates = []
  }

  private async resolveConnectPort(): Promise<string> {
    const form = this.state.serialCfg
    const listPorts = () => this.services.api.getSerialPorts().catch(() => [] as string[])
    if (form.port === '') {
      if (this.state.ports.length === 0) this.state.ports = await listPorts()
      form.port = syncedPort(form.port, this.state.ports)
      return form.port
    }
    let found = findListedPort(form.port, this.state.ports)
    if (found === undefined) {
      this.state.ports = await listPorts()
      found = findListedPort(form.port, this.state.ports) ?? (this.state.ports.length === 1 ? this.state.ports[0] : undefined)
    }
    if (found === undefined) return ''
    form.port = found
    return found
  }

  // Automatic search.

  private resetSessionFlags(): void {
    this.state.connected = false
    this.state.connecting = false
    this.state.protocolParam = null
    this.state.deviceState = null
    this.deriveFlow()
  }

  async startAutoDetect(options: { ports?: string[]; bauds?: number[]; silent?: boolean } = {}): Promise<void> {
    const state = this.state
    if (state.autoDetecting || state.connected || state.exclusiveSessionActive) return
    state.autoDetecting = true
    this.searchCancelled = false
    state.autoDetectCandidates = []
    state.protocolParam = null
    state.deviceState = null
    this.deriveFlow()
    const { api } = this.services
    try {
      await api.cancelSerialAutoDetect()
      if (!state.connected) await api.disconnectTransport(DataSource.Serial)
      await sleep(this.timing.searchCleanupMs)
    } catch {
      // The clean-up is a courtesy to a search or link left over; the search goes on without it.
    }
    const unlisten: (() => void)[] = []
    try {
      unlisten.push(
        await api.onSerialAutoDetectPorts(({ ports }) => {
          if (!this.searchCancelled) this.applyPortList(ports)
        }),
      )
      unlisten.push(await api.onSerialAutoDetectCandidate((candidate) => this.takeCandidate(candidate)))
      await api.scanSerialAutoDetectStream({ ...state.serialCfg }, options.ports, options.bauds, 4)
      if (state.autoDetectCandidates.length === 0 && !this.searchCancelled && !options.silent) {
        this.services.notice.warning(this.translateOr('desktop.serialConnectPanel.noDeviceDetected', '未探测到匹配设备，请检查连接或端口占用。'))
      }
    } catch (error) {
      console.error('Auto detect failed', error)
      if (!options.silent) {
        this.services.notice.error(noticeText(this.translate('desktop.serialAssistantPage.connectFailed'), errorText(error, 'auto detect failed')))
      }
    } finally {
      for (const remove of unlisten) remove()
      const cancelled = this.searchCancelled
      state.autoDetecting = false
      this.searchCancelled = false
      state.autoDetectCanceling = false
      // A connect made while a cancelled search wound down keeps its link (or goes on connecting);
      // the status records the search ignored meanwhile are made up for by reading the link again.
      if (cancelled && (this.connectRun || state.connected)) void this.confirmLinkAfterSearch()
      else this.resetSessionFlags()
    }
  }

  private async confirmLinkAfterSearch(): Promise<void> {
    await this.connectRun
    if (!this.state.connected || this.state.autoDetecting) return
    let open: boolean
    try {
      open = await this.services.api.getTransportStatus(DataSource.Serial)
    } catch {
      // Without an answer the link stays as the connect left it; a later status record still counts.
      return
    }
    if (!open) this.takeStatus({ source: DataSource.Serial, connected: false })
  }

  private takeCandidate(payload: AutoDetectCandidate): void {
    if (this.searchCancelled) return
    const candidate: AutoDetectCandidate = {
      port: payload.port,
      baud: payload.baud,
      dataBits: payload.dataBits,
      stopBits: payload.stopBits,
      parityBits: payload.parityBits,
      devEui: payload.devEui,
      deviceType: payload.deviceType,
      deviceModel: payload.deviceModel,
    }
    placeCandidate(this.state.autoDetectCandidates, candidate)
  }

  cancelAutoDetect(): void {
    if (!this.state.autoDetecting) return
    this.searchCancelled = true
    this.state.autoDetectCanceling = true
    this.resetSessionFlags()
    this.services.api.cancelSerialAutoDetect().catch(() => {})
  }

  /** Cancels a running search and waits for its end, at most `limitMs`. */
  async stopAutoDetect(limitMs = this.timing.stopSearchLimitMs): Promise<void> {
    if (!this.state.autoDetecting) return
    this.cancelAutoDetect()
    const deadline = this.now() + limitMs
    while (this.state.autoDetecting && this.now() < deadline) await sleep(this.timing.stopSearchStepMs)
    if (this.state.autoDetecting) this.services.log.warn('[SerialStore] stop auto-detect timed out; waiting for backend cleanup')
  }

  // Connection.

  connectSerial(t?: Translator, options: { silent?: boolean } = {}): Promise<boolean> {
    const run = this.runConnect(t, options)
    const tracked = run.finally(() => {
      if (this.connectRun === tracked) this.connectRun = null
    })
    this.connectRun = tracked
    return tracked
  }

  private async runConnect(t: Translator | undefined, options: { silent?: boolean }): Promise<boolean> {
    const state = this.state
    const loud = Boolean(t) && !options.silent
    if (state.exclusiveSessionActive) {
      this.services.log.warn('[SerialStore] connect skipped: serial is owned by an exclusive session')
      return false
    }
    const port = await this.resolveConnectPort()
    if (!port) {
      if (loud) this.services.notice.warning(t!('desktop.serialAssistantPage.pleaseSelectPort'))
      return false
    }
    // A connect waits for a running search to end, so the search cannot close or reset the link.
    if (state.autoDetecting) await this.stopAutoDetect()
    state.connecting = true
    this.deriveFlow()
    try {
      await this.bindTransportListeners()
      await withTimeout(
        this.getSerialManager().connectWithOptions({ ...state.serialCfg }, port, port),
        this.timing.connectMs,
        'serial connect timeout',
      )
      state.connected = true
      this.lastConnectAt = this.now()
      this.deriveFlow()
      this.addSystemLog('[connected]')
      if (loud) this.services.notice.success(t!('desktop.serialAssistantPage.connectSuccess'))
      return true
    } catch (error) {
      state.connected = false
      this.deriveFlow()
      if (loud) this.services.notice.error(noticeText(t!('desktop.serialAssistantPage.connectFailed'), error))
      return false
    } finally {
      state.connecting = false
      this.deriveFlow()
    }
  }

  async connectSerialCandidate(candidate: AutoDetectCandidate, t?: Translator, options: { silent?: boolean } = {}): Promise<boolean> {
    const form = this.state.serialCfg
    this.state.serialCfg = {
      port: candidate.port,
      baud: candidate.baud,
      data_bits: candidate.dataBits ?? form.data_bits,
      stop_bits: candidate.stopBits ?? form.stop_bits,
      parity_bits: candidate.parityBits ?? form.parity_bits,
    }
    return this.connectSerial(t, options)
  }

  async disconnectSerial(t?: Translator): Promise<void> {
    const state = this.state
    state.connecting = true
    this.deriveFlow()
    try {
      const closing = this.manager ? this.manager.disconnect() : this.services.api.disconnectTransport(DataSource.Serial)
      await withTimeout(closing, this.timing.disconnectMs, 'serial disconnect timeout')
      this.resetLinkTestState()
      this.resetChannelScanData()
      this.clearTxNotice()
      state.channelScanRunning = false
      this.cancelCurrentTask()
      state.connected = false
      state.protocolParam = null
      state.deviceState = null
    } catch (error) {
      if (t) this.services.notice.error(noticeText(t('desktop.serialAssistantPage.disconnectFailed'), error))
    } finally {
      state.connecting = false
      this.taskCanceled = false
      endDeviceTask(state, 'none')
      this.deriveFlow()
    }
  }

  disconnect = (t?: Translator) => this.disconnectSerial(t)

  async toggleConnection(t?: Translator): Promise<void> {
    if (this.state.connecting) return
    if (this.state.connected) await this.disconnectSerial(t)
    else await this.connectSerial(t)
  }

  // The assistant's log and send box.

  addLog(direction: 'rx' | 'tx' | 'sys', hex: string, time?: string, segments?: TransportData['segments'], time_diff?: string): void {
    appendLogRecord(this.state.log, { direction, hex, time, segments, time_diff })
  }

  private addSystemLog(text: string): void {
    this.addLog('sys', textAsHex(text))
  }

  clearLogs(): void {
    clearSerialLog(this.state.log)
  }

  async sendData(t: Translator | undefined, payload: { data?: string; isHex?: boolean; addCrlf?: boolean } = {}): Promise<void> {
    const state = this.state
    if (!state.connected || state.sending) {
      if (!state.connected && t) this.services.notice.warning(t('desktop.serialAssistantPage.notConnected'))
      return
    }
    const text = (payload.data || state.inputValue).trim()
    if (text === '') return
    const hexMode = payload.isHex ?? state.txSendHex
    const crlf = payload.addCrlf ?? state.txAddCrlf
    let data: string
    if (hexMode) {
      // Only white space separates hex pairs; anything else is a typing mistake, not a separator.
      const digits = text.replace(/\s+/g, '').toUpperCase()
      if (digits === '' || digits.length % 2 !== 0 || !/^[0-9A-F]+$/.test(digits)) {
        if (t) this.services.notice.warning(t('desktop.serialAssistantPage.invalidHex'))
        return
      }
      data = crlf ? `${digits}0D0A` : digits
    } else {
      data = crlf ? `${text}\r\n` : text
    }
    state.sending = true
    try {
      await this.services.api.sendTransportData(data, hexMode, DataSource.Serial)
    } catch (error) {
      if (t) this.services.notice.error(noticeText(t('desktop.serialAssistantPage.sendFailed'), error))
    } finally {
      state.sending = false
    }
  }

  async saveLogs(t?: Translator): Promise<void> {
    if (this.state.log.records.length === 0) {
      if (t) this.services.notice.warning(t('desktop.serialAssistantPage.noDataToSave'))
      return
    }
    try {
      const defaultName = new Date().toLocaleString().replace(/[:\s/\\-]/g, '_')
      const path = await this.services.saveDialog(defaultName)
      if (!path) return
      await this.services.writeLogFile(path, savedLogText(this.state.log))
      if (t) this.services.notice.success(t('desktop.serialAssistantPage.saveSuccess'))
    } catch (error) {
      if (t) this.services.notice.error(noticeText(t('desktop.serialAssistantPage.saveFailed'), error))
    }
  }

  // Device tasks.

  private requireConnected(): DeviceManager {
    const manager = this.getSerialManager()
    if (!this.state.connected) throw new Error(DEVICE_NOT_CONNECTED)
    return manager
  }

  private throwIfCanceled(): void {
    if (this.taskCanceled) throw new Error(TASK_CANCELED)
  }

  private async settleAfterConnect(): Promise<void> {
    const waited = this.now() - this.lastConnectAt
    if (waited < this.timing.settleAfterConnectMs) await sleep(this.timing.settleAfterConnectMs - waited)
  }

  private applyTypeHeartbeat(engine: ProtocolManager): void {
    engine.set_heartbeat_interval(heartbeatPeriodMs(this.state.protocolParam?.info?.dev_type))
  }

  private async finishTask<T>(result: T): Promise<T> {
    this.state.taskProgress = 100
    if (this.state.isInitializing) this.state.initProgress = 100
    await sleep(this.timing.holdCompleteMs)
    return result
  }

  /** Runs one bounded device task with the store's marks, progress and clean-up around it. */
  private async runTask<T>(
    begin: Parameters<typeof beginDeviceTask>[1],
    body: (engine: ProtocolManager, manager: DeviceManager) => Promise<T>,
    failureLog?: string,
  ): Promise<T> {
    const manager = this.requireConnected()
    const engine = manager.getProtocolManager()
    this.taskCanceled = false
    beginDeviceTask(this.state, begin)
    this.deriveFlow()
    engine.set_progress_callback(null)
    try {
      return await body(engine, manager)
    } catch (error) {
      if (this.taskCanceled) throw new Error(TASK_CANCELED)
      if (failureLog) this.services.log.error(failureLog, error)
      throw error
    } finally {
      engine.set_progress_callback(null)
      this.taskCanceled = false
      endDeviceTask(this.state, 'none')
      this.deriveFlow()
    }
  }

  private progressOf(key: 'taskProgress' | 'initProgress') {
    const state = this.state
    return {
      get value() {
        return state[key]
      },
      set value(next: number | null) {
        state[key] = next
      },
    }
  }

  private async wakeStage(engine: ProtocolManager): Promise<boolean> {
    await this.settleAfterConnect()
    const woke = await withTimeout(engine.wake_up(), this.timing.wakeMs, 'wake timeout')
    this.throwIfCanceled()
    return woke
  }

  wakeDevice(): Promise<boolean> {
    return this.runTask({ task: 'wake', initializing: true, initStage: 'wake' }, async (engine) => {
      const woke = await this.wakeStage(engine)
      if (!woke) this.services.log.warn('Serial wakeDevice returned false')
      await sleep(this.timing.holdCompleteMs)
      return woke
    }, 'Serial wakeDevice failed')
  }

  wakeAndRead(): Promise<boolean> {
    return this.runTask({ task: 'wake', initializing: true, initStage: 'wake' }, async (engine) => {
      this.state.initProgress = null
      if (!(await this.wakeStage(engine))) {
        this.services.log.warn('Serial wakeAndRead returned false at wake stage')
        return false
      }
      beginDeviceTask(this.state, { task: 'read', initializing: true, initStage: 'read', progress: 0, initProgress: 0 })
      bindTaskProgress(engine, this.progressOf('taskProgress'), this.progressOf('initProgress'))
      const read = await withTimeout(engine.read_data(), this.timing.readMs, 'read timeout')
      this.throwIfCanceled()
      if (!read) this.services.log.warn('Serial wakeAndRead returned false at read stage')
      this.applyTypeHeartbeat(engine)
      return this.finishTask(read)
    }, 'Serial wakeAndRead failed')
  }

  readAll(): Promise<boolean> {
    return this.runTask({ task: 'read', initializing: true, initStage: 'read', progress: 0, initProgress: 0 }, async (engine, manager) => {
      bindTaskProgress(engine, this.progressOf('taskProgress'), this.progressOf('initProgress'))
      const read = await withTimeout(manager.readAll(), this.timing.readMs, 'read timeout')
      this.throwIfCanceled()
      this.applyTypeHeartbeat(engine)
      return this.finishTask(read)
    }, 'Serial readAll failed')
  }

  writeConfig(edited: ProtocolParam, t?: Translator): Promise<{ changed: boolean; count: number }> {
    return this.runTask({ task: 'save', progress: 0 }, async (engine, manager) => {
      bindTaskProgress(engine, this.progressOf('taskProgress'))
      const result = await withTimeout(manager.writeConfig(edited), this.timing.writeMs, 'write timeout')
      this.throwIfCanceled()
      if (!result.changed) this.services.notice.warning(this.translateOr('msg.no_changes', 'No changes to save', t))
      return this.finishTask(result)
    })
  }

  /** Factory reset; false when the device did not take it. */
  factoryReset(): Promise<boolean> {
    return this.runTask({ task: 'reset', progress: 0 }, async (engine, manager) => {
      bindTaskProgress(engine, this.progressOf('taskProgress'))
      const done = await withTimeout(manager.reset(), this.timing.resetMs, 'reset timeout')
      this.throwIfCanceled()
      return this.finishTask(done)
    })
  }

  /** Restart; false when the device did not take it. */
  reboot(): Promise<boolean> {
    return this.runTask({ task: 'reboot', progress: 0 }, async (engine, manager) => {
      bindTaskProgress(engine, this.progressOf('taskProgress'))
      const done = await withTimeout(manager.reboot(), this.timing.rebootMs, 'reboot timeout')
      this.throwIfCanceled()
      return this.finishTask(done)
    })
  }

  lorawanLinkTest = () => this.requireConnected().lorawanLinkTest()
  scriptLinkTest = () => this.requireConnected().scriptLinkTest()
  refreshRealtimeDataOnce = () => this.requireConnected().refreshRealtimeDataOnce()
  runPostReadStartupSequence = () => this.requireConnected().runPostReadStartupSequence()
  lifecycleStatistics = (clear = false) => this.requireConnected().lifecycleStatistics(clear)
  rtuRelayControl = (index: number, action: number) => this.requireConnected().rtuRelayControl(index, action)
  buildWriteCommands = (edited: ProtocolParam) => this.getSerialManager().buildWriteCommands(edited)

  // Channel scan.

  /** A start while one waits shares its answer (the engine sends one start) and keeps the results it gathered. */
  async startChannelScan(range: Parameters<ProtocolManager['channel_scan_start']>[0]): Promise<boolean> {
    this.requireConnected()
    const state = this.state
    if (!state.channelScanStarting) {
      this.resetChannelScanData()
      this.channelScan.markStarted()
    }
    state.channelScanStarting = true
    try {
      const started = await this.engine().channel_scan_start(range)
      if (started) state.channelScanRunning = true
      return started
    } finally {
      state.channelScanStarting = false
    }
  }

  async stopChannelScan(): Promise<boolean> {
    this.requireConnected()
    const stopped = await this.engine().channel_scan_stop()
    if (stopped) {
      this.channelScan.markStopped()
      this.state.channelScanRunning = false
    }
    return stopped
  }

  queryChannelScan() {
    this.requireConnected()
    return this.engine().channel_scan_query()
  }

  resetChannelScanData(): void {
    this.channelScan.reset()
  }

  // LoRaWAN transmit notices.

  private takeTxNotice(notice: unknown): void {
    this.state.lorawanTxNotifyLast = notice
    this.state.lorawanTxNotifyActive = true
    clearTimeout(this.txNoticeTimer)
    this.txNoticeTimer = setTimeout(() => (this.state.lorawanTxNotifyActive = false), this.timing.txNoticeMs)
  }

  private clearTxNotice(): void {
    clearTimeout(this.txNoticeTimer)
    this.txNoticeTimer = undefined
    this.state.lorawanTxNotifyActive = false
    this.state.lorawanTxNotifyLast = null
  }

  // Session control.

  cancelCurrentTask(): void {
    if (!this.state.isInitializing && this.state.activeTask === 'none') return
    this.taskCanceled = true
    const engine = this.manager?.protocolManager
    engine?.set_progress_callback(null)
    engine?.terminate()
    endDeviceTask(this.state, 'none')
    this.deriveFlow()
  }

  isTaskCanceledError(error: unknown): boolean {
    return isTaskCanceledError(error)
  }

  resetLinkTestState(): void {
    if (this.state.protocolParam) this.state.protocolParam = withLinkTestCleared(this.state.protocolParam)
  }

  clearProtocolSnapshot(): void {
    this.state.protocolParam = null
    this.state.deviceState = null
  }

  initRuntime(): DeviceManager {
    return this.getSerialManager()
  }

  /** Binds the store's transport listeners once; a caller during the binding waits for the same one. */
  async bindTransportListeners(): Promise<void> {
    await this.transportListeners.attach()
  }

  unbindTransportListeners(): void {
    this.transportListeners.remove()
  }

  private takeRecord(record: TransportData): void {
    const state = this.state
    if (record.source !== DataSource.Serial || state.exclusiveSessionActive) return
    const direction = record.direction === 'tx' ? 'tx' : 'rx'
    if (!state.connected || (direction === 'rx' && state.channelScanRunning)) return
    this.addLog(direction, record.hex ?? '', record.datatime, record.segments, record.time_diff)
  }

  private takeStatus(status: ConnectionStatus): void {
    const state = this.state
    if (status.source !== DataSource.Serial || state.exclusiveSessionActive || state.autoDetecting) return
    const wasConnected = state.connected
    state.connected = status.connected
    if (wasConnected && !status.connected) {
      this.addSystemLog('[serial disconnected]')
      this.resetChannelScanData()
      this.clearTxNotice()
      state.channelScanRunning = false
      void this.loadPorts()
    }
    this.deriveFlow()
  }

  /** Once, when the store is made: take over a link the back end still holds. */
  async syncWithBackend(): Promise<void> {
    try {
      const info = await this.services.api.getSerialConnectionInfo()
      if (!info.connected) return
      this.state.connected = true
      if (info.port) this.state.serialCfg.port = info.port
      if (info.baud) this.state.serialCfg.baud = info.baud
      this.deriveFlow()
      void this.bindTransportListeners().catch(() => {})
    } catch (error) {
      console.error('Failed to sync with backend:', error)
    }
  }

  // The exclusive session of the private-protocol master.

  async acquireExclusiveSerialSession(): Promise<void> {
    if (this.state.exclusiveSessionActive) return
    this.state.exclusiveSessionActive = true
    this.stopPortWatcher()
    if (this.state.autoDetecting) await this.stopAutoDetect()
    await this.disconnectSerial()
    try {
      if (await this.services.api.getTransportStatus(DataSource.Serial)) {
        await this.services.api.disconnectTransport(DataSource.Serial)
      }
    } catch {
      // The link is gone either way; the master opens the port itself.
    }
    this.unbindTransportListeners()
    this.resetSessionFlags()
  }

  releaseExclusiveSerialSession(): void {
    this.state.exclusiveSessionActive = false
    this.resetSessionFlags()
  }

  // The firmware upgrade's raw access.

  sendRaw(bytes: Uint8Array): Promise<void> {
    return this.getSerialManager().sendRaw(bytes)
  }

  getOtaBridge(): OtaBridge {
    return otaBridgeOver('serial', this.getSerialManager())
  }

  // Texts.

  private translate(key: string): string {
    return this.services.managerOptions.translate?.(key) ?? key
  }

  private translateOr(key: string, fallback: string, t?: Translator): string {
    const text = t ? t(key) : this.translate(key)
    return text && text !== key ? text : fallback
  }
}
