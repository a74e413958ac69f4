// The front end's one Bluetooth LE device session: the search, connect through a device manager,
// wake and read, the device tasks and the close, each bounded and retried as the link needs. It
// guards itself with marks and epochs: every connect takes the next epoch, and a disconnect or a
// cancel moves the cancel epoch up to it, so an older connect sees at each of its checkpoints
// that nobody waits for it any more. Plain TypeScript over a state object and injected services.

import { TransportState } from '../../protocol/deviceTransport'
import type { ProtocolManager } from '../../protocol/protocolManager'
import type { DeviceState } from '../../protocol/records'
import { withLinkTestCleared, type DeviceManager, type DeviceManagerOptions } from '../../params/deviceManager'
import { heartbeatPeriodMs, normalizeHeartbeatSeconds } from '../../params/heartbeatPeriod'
import type { ProtocolParam } from '../../params/protocolParam'
import { errorText } from '../../shell/utils/errorText'
import { sleep, withTimeout } from '../../shell/utils/timing'
import { bindManagerEvents, isTaskCanceledError, TASK_CANCELED, taskProgressPercent } from '../deviceTasks'
import { otaBridgeOver, type OtaBridge } from '../otaBridge'
import type { BluetoothDeviceInfo } from '../transportApi'

export enum BluetoothConnectionState {
  Disconnected = 0,
  Scanning = 1,
  Connecting = 2,
  Connected = 3,
}

export enum BluetoothFlowState {
  Idle = 'idle',
  Scanning = 'scanning',
  Connecting = 'connecting',
  Connected = 'connected',
  Initializing = 'initializing',
  Disconnecting = 'disconnecting',
}

export const BLUETOOTH_TIMING = {
  settleAfterCleanupMs: 180,
  afterScanStopMs: 420,
  reconnectCooldownMs: 1200,
  connectMs: 12000,
  afterAwaitedDisconnectMs: 120,
  beforeWakeMs: 140,
  wakeMs: 6500,
  beforeSecondWakeMs: 180,
  readMs: 30000,
  beforeSecondReadMs: 220,
  disconnectAttemptMs: 6000,
  disconnectAttempts: 2,
  disconnectGapMs: 80,
  holdCompleteMs: 120,
}
export type BluetoothTiming = typeof BLUETOOTH_TIMING

export const DEFAULT_HEARTBEAT_SECONDS = 5

export interface BluetoothSessionState {
  connectionState: BluetoothConnectionState
  isConnected: boolean
  devices: BluetoothDeviceInfo[]
  isScanning: boolean
  currentConfig: Record<string, unknown> | null
  currentDeviceName: string
  savedConfigs: Record<string, Record<string, unknown>>
  lastDeviceId: string | null
  lastDeviceName: string | null
  deviceState: DeviceState | null
  protocolParam: ProtocolParam | null
  isInitializing: boolean
  activeTask: 'none' | 'wake' | 'read' | 'save' | 'reset' | 'reboot'
  taskProgress: number | null
  initStage: 'wake' | 'read'
  initProgress: number | null
  flowState: BluetoothFlowState
  connectAttempting: boolean
  scanPrepareRunning: boolean
  connectCancelRequested: boolean
  connectEpoch: number
  connectCancelEpoch: number
  readCancelRequested: boolean
  taskCancelRequested: boolean
  pendingAutoRead: boolean
  heartbeatIntervalSec: number
  reconnectCooldownUntil: number
}

export function initialBluetoothState(): BluetoothSessionState {
  return {
    connectionState: BluetoothConnectionState.Disconnected,
    isConnected: false,
    devices: [],
    isScanning: false,
    currentConfig: null,
    currentDeviceName: '',
    savedConfigs: {},
    lastDeviceId: null,
    lastDeviceName: null,
    deviceState: null,
    protocolParam: null,
    isInitializing: false,
    activeTask: 'none',
    taskProgress: null,
    initStage: 'wake',
    initProgress: null,
    flowState: BluetoothFlowState.Idle,
    connectAttempting: false,
    scanPrepareRunning: false,
    connectCancelRequested: false,
    connectEpoch: 0,
    connectCancelEpoch: 0,
    readCancelRequested: false,
    taskCancelRequested: false,
    pendingAutoRead: false,
    heartbeatIntervalSec: DEFAULT_HEARTBEAT_SECONDS,
    reconnectCooldownUntil: 0,
  }
}

export interface BluetoothSessionServices {
  /** A new device manager over a new Bluetooth transport. */
  createManager: (options: Omit<DeviceManagerOptions<BluetoothDeviceInfo>, 'transport'>) => DeviceManager<BluetoothDeviceInfo>
  managerOptions: Omit<DeviceManagerOptions<BluetoothDeviceInfo>, 'transport'>
  notice: { success(text: string): void; warning(text: string): void; error(text: string): void; info(text: string): void }
  log: { info(text: string, ...more: unknown[]): void; warn(text: string, ...more: unknown[]): void; error(text: string, ...more: unknown[]): void }
  translate: (key: string) => string
  now?: () => number
  timing?: Partial<BluetoothTiming>
}

interface Runtime {
  manager: DeviceManager<BluetoothDeviceInfo>
  unbind: () => void
}

export function toBluetoothConnectionState(state: TransportState): BluetoothConnectionState {
  if (state === TransportState.CONNECTING) return BluetoothConnectionState.Connecting
  if (state === TransportState.CONNECTED) return BluetoothConnectionState.Connected
  return BluetoothConnectionState.Disconnected
}

export class BluetoothSession {
  readonly timing: BluetoothTiming
  private runtime: Runtime | null = null

  constructor(
    readonly state: BluetoothSessionState,
    private readonly services: BluetoothSessionServices,
  ) {
    this.timing = { ...BLUETOOTH_TIMING, ...services.timing }
  }

  private now(): number {
    return (this.services.now ?? Date.now)()
  }

  private text(key: string, fallback: string): string {
    const text = this.services.translate(key)
    return text && text !== key ? text : fallback
  }

  private withError(text: string, error: unknown): string {
    const detail = errorText(error)
    return detail ? `${text}: ${detail}` : text
  }

  get deviceType(): number {
    const type = this.state.protocolParam?.info?.dev_type
    return typeof type === 'number' ? type : 0
  }

  reconnectCooldownRemainingMs(): number {
    return Math.max(0, this.state.reconnectCooldownUntil - this.now())
  }

  deriveFlow(): void {
    const state = this.state
    const idleOrScanning = state.isScanning ? BluetoothFlowState.Scanning : BluetoothFlowState.Idle
    if (state.connectAttempting) state.flowState = BluetoothFlowState.Connecting
    else if (state.isInitializing) state.flowState = BluetoothFlowState.Initializing
    else if (state.flowState === BluetoothFlowState.Disconnecting && !state.isConnected) state.flowState = idleOrScanning
    else if (state.connectionState === BluetoothConnectionState.Connecting) state.flowState = BluetoothFlowState.Connecting
    else if (state.connectionState === BluetoothConnectionState.Connected) state.flowState = BluetoothFlowState.Connected
    else state.flowState = idleOrScanning
  }

  // The runtime: one device manager until closing a link fails twice.

  getRuntime(): DeviceManager<BluetoothDeviceInfo> {
    if (this.runtime) return this.runtime.manager
    const manager = this.services.createManager(this.services.managerOptions)
    const state = this.state
    const unbind = bindManagerEvents(manager as never, {
      onStateChange: ((managerState: { connected: boolean; connectionState: TransportState }) => {
        // A link nobody waits for (its connect was cancelled or it was closed meanwhile) is closed.
        if (managerState.connected && !state.connectAttempting && state.connectCancelEpoch >= state.connectEpoch) {
          state.connectionState = BluetoothConnectionState.Disconnected
          state.isConnected = false
          state.pendingAutoRead = false
          this.deriveFlow()
          void this.disconnectWithRetry(manager).then((closed) => {
            if (!closed) this.dropRuntime()
          })
          return
        }
        state.connectionState = toBluetoothConnectionState(managerState.connectionState)
        state.isConnected = managerState.connected
        this.deriveFlow()
      }) as never,
      onScanStateChange: ((scanning: boolean) => {
        state.isScanning = scanning
        this.deriveFlow()
      }) as never,
      onDevicesChange: ((devices: BluetoothDeviceInfo[]) => (state.devices = devices)) as never,
      onParamChange: ((param: ProtocolParam | null) => (state.protocolParam = param)) as never,
      onDeviceStateChange: ((deviceState: DeviceState | null) => (state.deviceState = deviceState)) as never,
    })
    this.runtime = { manager, unbind }
    this.applyHeartbeatSeconds(manager.getProtocolManager())
    this.copySavedSettings(manager)
    return manager
  }

  dropRuntime(): void {
    try {
      this.runtime?.unbind()
    } catch {
      // The binding of a runtime being dropped has nothing left to remove.
    }
    this.runtime = null
  }

  private copySavedSettings(manager: DeviceManager<BluetoothDeviceInfo>): void {
    this.state.savedConfigs = manager.getSavedConfigs()
    const last = manager.getLastDevice()
    this.state.lastDeviceId = last.id
    this.state.lastDeviceName = last.name
  }

  private applyHeartbeatSeconds(engine: ProtocolManager): void {
    engine.set_heartbeat_interval(this.state.heartbeatIntervalSec * 1000)
  }

  private applyTypeHeartbeat(engine: ProtocolManager): void {
    engine.set_heartbeat_interval(heartbeatPeriodMs(this.state.protocolParam?.info?.dev_type, this.state.heartbeatIntervalSec * 1000))
  }

  initRuntime(): void {
    this.state.heartbeatIntervalSec = DEFAULT_HEARTBEAT_SECONDS
    this.applyHeartbeatSeconds(this.getRuntime().getProtocolManager())
  }

  setHeartbeatInterval(seconds: unknown): void {
    this.state.heartbeatIntervalSec = normalizeHeartbeatSeconds(seconds)
    this.applyTypeHeartbeat(this.getRuntime().getProtocolManager())
  }

  async disconnectWithRetry(manager = this.getRuntime()): Promise<boolean> {
    for (let attempt = 1; attempt <= this.timing.disconnectAttempts; attempt += 1) {
      try {
        await withTimeout(manager.disconnect(), this.timing.disconnectAttemptMs, 'disconnect timeout')
        return true
      } catch {
        if (attempt < this.timing.disconnectAttempts) await sleep(this.timing.disconnectGapMs)
      }
    }
    return false
  }

  // Search.

  private cancelEverything(manager: DeviceManager<BluetoothDeviceInfo>): void {
    const state = this.state
    state.readCancelRequested = true
    state.taskCancelRequested = true
    const engine = manager.protocolManager
    engine?.set_progress_callback(null)
    engine?.terminate()
    state.connectCancelRequested = true
    state.connectCancelEpoch = state.connectEpoch
    state.connectAttempting = false
  }

  async startScan(durationSecs = 3): Promise<void> {
    const state = this.state
    if (state.scanPrepareRunning) {
      this.services.log.info('[BluetoothStore] startScan skipped: cleanup already running')
      return
    }
    state.scanPrepareRunning = true
    try {
      const before = this.getRuntime()
      this.services.log.info('[BluetoothStore] startScan begin - run pre-scan cleanup', {
        flowState: state.flowState,
        isScanning: state.isScanning,
        isConnected: state.isConnected,
        connectAttempting: state.connectAttempting,
      })
      this.cancelEverything(before)
      if (state.isScanning) {
        await before.stopScan().catch((error: unknown) => this.services.log.warn('[BluetoothStore] stop scan before cleanup failed', error))
        state.isScanning = false
      }
      this.deriveFlow()
      await this.disconnect()
      await sleep(this.timing.settleAfterCleanupMs)
      Object.assign(state, {
        devices: [],
        deviceState: null,
        protocolParam: null,
        currentConfig: null,
        currentDeviceName: '',
        pendingAutoRead: false,
        readCancelRequested: false,
        taskCancelRequested: false,
        scanPrepareRunning: false,
        isScanning: true,
      })
      this.deriveFlow()
      // The clean-up's disconnect may have dropped the runtime: the search runs on the current one.
      await this.getRuntime().startScan(durationSecs)
    } finally {
      state.scanPrepareRunning = false
    }
  }

  async stopScan(): Promise<void> {
    await this.getRuntime().stopScan()
    this.state.isScanning = false
    this.deriveFlow()
  }

  // Connection.

  async connect(device: BluetoothDeviceInfo): Promise<boolean> {
    const state = this.state
    const manager = this.getRuntime()
    const log = this.services.log
    log.info('[BluetoothStore] connect begin', device.id, device.name, {
      flowState: state.flowState,
      isScanning: state.isScanning,
      isConnected: state.isConnected,
      scanPrepareRunning: state.scanPrepareRunning,
    })
    if (state.scanPrepareRunning) {
      log.info('[BluetoothStore] connect blocked by scanPrepareRunning')
      return false
    }
    if (state.flowState === BluetoothFlowState.Connecting || state.flowState === BluetoothFlowState.Initializing) {
      this.services.notice.info(this.text('msg.connecting', 'Connecting...'))
      log.info('[BluetoothStore] connect blocked by flowState', state.flowState)
      return false
    }
    const epoch = state.connectEpoch + 1
    state.connectEpoch = epoch
    state.connectCancelRequested = false
    const cancelled = () => state.connectCancelRequested || state.connectCancelEpoch >= epoch
    const newerStarted = () => state.connectEpoch !== epoch

    if (state.flowState === BluetoothFlowState.Disconnecting) {
      this.services.notice.info(this.text('msg.disconnecting', 'Disconnecting...'))
      log.info('[BluetoothStore] connect waiting for disconnecting state')
      await this.disconnectWithRetry(manager)
      state.connectionState = BluetoothConnectionState.Disconnected
      state.isConnected = false
      this.deriveFlow()
      await sleep(this.timing.afterAwaitedDisconnectMs)
    }
    if (state.isConnected) await this.disconnectWithRetry(manager)

    try {
      state.connectAttempting = true
      state.flowState = BluetoothFlowState.Connecting
      if (state.isScanning) {
        log.info('[BluetoothStore] stop scan before connect')
        await manager.stopScan()
        state.isScanning = false
        await sleep(this.timing.afterScanStopMs)
      }
      if (cancelled()) {
        log.info('[BluetoothStore] connect canceled before runtime connect')
        return false
      }
      const cooldown = this.reconnectCooldownRemainingMs()
      if (cooldown > 0) {
        log.info('[BluetoothStore] wait post-disconnect reconnect cooldown', cooldown)
        await sleep(cooldown)
        if (cancelled()) {
          log.info('[BluetoothStore] connect canceled during reconnect cooldown')
          return false
        }
      }
      log.info('[BluetoothStore] runtime connect invoke')
      await withTimeout(manager.connect(device as unknown as Record<string, unknown>), this.timing.connectMs, 'connect timeout')
      if (cancelled()) {
        log.info('[BluetoothStore] connect canceled by user')
        await this.disconnectWithRetry(manager)
        Object.assign(state, {
          connectionState: BluetoothConnectionState.Disconnected,
          isConnected: false,
          currentConfig: null,
          currentDeviceName: '',
          pendingAutoRead: false,
        })
        this.deriveFlow()
        return false
      }
      log.info('[BluetoothStore] runtime connect resolved')
      this.applyHeartbeatSeconds(manager.getProtocolManager())
      state.currentConfig = manager.getCurrentConfig()
      state.currentDeviceName = manager.getCurrentDeviceName()
      this.copySavedSettings(manager)
      state.protocolParam = null
      state.pendingAutoRead = true
      state.reconnectCooldownUntil = 0
      log.info('[BluetoothStore] connect success')
      return true
    } catch (error) {
      const wasCancelled = cancelled()
      log.error('[BluetoothStore] connect failed', errorText(error), error)
      Object.assign(state, {
        connectionState: BluetoothConnectionState.Disconnected,
        isConnected: false,
        connectAttempting: false,
        pendingAutoRead: false,
      })
      this.deriveFlow()
      if (wasCancelled) log.info('[BluetoothStore] connect canceled, suppress connect-failed toast')
      else this.services.notice.error(this.withError(this.text('bluetooth.connectFailed', 'Connect failed'), error))
      void this.disconnectWithRetry(manager).then((closed) => {
        if (!closed) this.dropRuntime()
      })
      return false
    } finally {
      if (!newerStarted()) {
        if (state.connectAttempting) {
          state.connectAttempting = false
          this.deriveFlow()
        }
        state.connectCancelRequested = false
      }
    }
  }

  async connectAndInit(device: BluetoothDeviceInfo): Promise<boolean> {
    const log = this.services.log
    log.info('[BluetoothStore] connectAndInit begin')
    const connected = await this.connect(device)
    log.info('[BluetoothStore] connectAndInit connected', connected)
    if (!connected) return false
    this.state.pendingAutoRead = false
    const read = await this.wakeAndRead()
    log.info('[BluetoothStore] connectAndInit wakeAndRead', read)
    return read
  }

  consumePendingAutoRead(): boolean {
    const pending = this.state.pendingAutoRead
    this.state.pendingAutoRead = false
    return pending
  }

  private forgetLink(): void {
    this.state.connectionState = BluetoothConnectionState.Disconnected
    this.state.isConnected = false
    this.state.currentConfig = null
    this.state.currentDeviceName = ''
  }

  async wakeAndRead(): Promise<boolean> {
    const state = this.state
    const manager = this.getRuntime()
    const engine = manager.getProtocolManager()
    state.readCancelRequested = false
    state.taskCancelRequested = false
    const cancelled = () => state.readCancelRequested || state.taskCancelRequested
    this.applyHeartbeatSeconds(engine)
    try {
      if (!state.isConnected) throw new Error('Device not connected')
      Object.assign(state, { activeTask: 'wake', isInitializing: true, initStage: 'wake', taskProgress: null, initProgress: null })
      this.deriveFlow()
      engine.set_progress_callback(null)
      await sleep(this.timing.beforeWakeMs)
      if (cancelled()) return false
      const wake = () => withTimeout(engine.wake_up(), this.timing.wakeMs, 'wake timeout')
      let woke = await wake()
      if (cancelled()) return false
      if (!woke) {
        await sleep(this.timing.beforeSecondWakeMs)
        if (cancelled()) return false
        woke = await wake()
        if (cancelled()) return false
      }
      if (!woke) {
        state.taskProgress = null
        state.initProgress = null
        this.services.notice.error(this.text('bluetooth.wake_failed', 'Wake failed'))
        await this.disconnectWithRetry(manager)
        this.forgetLink()
        await sleep(this.timing.holdCompleteMs)
        return false
      }
      Object.assign(state, { activeTask: 'read', initStage: 'read', taskProgress: 0, initProgress: 0 })
      engine.set_progress_callback(({ completed, total }) => {
        state.taskProgress = taskProgressPercent(completed, total, state.taskProgress ?? 0)
        state.initProgress = state.taskProgress
      })
      const read = () => withTimeout(engine.read_data(), this.timing.readMs, 'read timeout')
      let readOk = await read()
      if (cancelled()) return false
      if (!readOk) {
        await sleep(this.timing.beforeSecondReadMs)
        if (cancelled()) return false
        readOk = await read()
        if (cancelled()) return false
      }
      if (readOk) this.applyTypeHeartbeat(engine)
      state.taskProgress = 100
      state.initProgress = 100
      if (readOk) this.services.notice.success(this.text('bluetooth.read_success', 'Read success'))
      else this.services.notice.warning(this.text('bluetooth.read_failed', 'Read failed'))
      await sleep(this.timing.holdCompleteMs)
      return readOk
    } catch (error) {
      if (cancelled()) {
        this.services.log.info('[BluetoothStore] wakeAndRead canceled by user')
        return false
      }
      this.services.log.error('[BluetoothStore] wakeAndRead failed', error)
      this.services.notice.error(this.withError(this.text('bluetooth.read_failed', 'Read failed'), error))
      await this.disconnectWithRetry(manager)
      this.forgetLink()
      return false
    } finally {
      this.endReadTask(engine)
    }
  }

  private endReadTask(engine: ProtocolManager): void {
    engine.set_progress_callback(null)
    Object.assign(this.state, {
      activeTask: 'none',
      taskProgress: null,
      initProgress: null,
      isInitializing: false,
      readCancelRequested: false,
      taskCancelRequested: false,
    })
    this.deriveFlow()
  }

  async disconnect(): Promise<void> {
    const state = this.state
    const hadLink =
      state.isConnected ||
      state.connectAttempting ||
      state.connectionState === BluetoothConnectionState.Connecting ||
      state.currentConfig !== null ||
      state.flowState === BluetoothFlowState.Connected ||
      state.flowState === BluetoothFlowState.Connecting
    state.flowState = BluetoothFlowState.Disconnecting
    try {
      if (!(await this.disconnectWithRetry())) {
        this.services.log.warn('[Bluetooth] disconnect failed: retries exhausted')
        this.dropRuntime()
      }
    } catch (error) {
      this.services.log.warn(`[Bluetooth] disconnect failed unexpectedly: ${errorText(error, 'unknown disconnect error')}`)
      this.dropRuntime()
    } finally {
      Object.assign(state, {
        connectionState: BluetoothConnectionState.Disconnected,
        isConnected: false,
        connectAttempting: false,
        isInitializing: false,
        currentConfig: null,
        protocolParam: null,
        deviceState: null,
        taskProgress: null,
        initProgress: null,
        currentDeviceName: '',
        activeTask: 'none',
        readCancelRequested: false,
        taskCancelRequested: false,
        connectCancelRequested: false,
        connectCancelEpoch: state.connectEpoch,
        pendingAutoRead: false,
      })
      if (hadLink) state.reconnectCooldownUntil = this.now() + this.timing.reconnectCooldownMs
      this.deriveFlow()
    }
  }

  cancelConnectionAttempt(): void {
    const state = this.state
    const connecting = state.flowState === BluetoothFlowState.Connecting || state.flowState === BluetoothFlowState.Disconnecting
    if (!state.connectAttempting && !connecting) return
    Object.assign(state, {
      connectCancelRequested: true,
      connectCancelEpoch: state.connectEpoch,
      pendingAutoRead: false,
      connectAttempting: false,
      isConnected: false,
      isInitializing: false,
      connectionState: BluetoothConnectionState.Disconnected,
      currentConfig: null,
      protocolParam: null,
      taskProgress: null,
      initProgress: null,
      currentDeviceName: '',
      activeTask: 'none',
    })
    this.deriveFlow()
    this.disconnectWithRetry().then(
      (closed) => {
        if (closed) return
        this.services.log.warn('[Bluetooth] cancel connect failed: retries exhausted')
        this.dropRuntime()
      },
      (error: unknown) => {
        this.services.log.warn(`[Bluetooth] cancel connect failed unexpectedly: ${errorText(error, 'unknown disconnect error')}`)
        this.dropRuntime()
      },
    )
  }

  cancelReadOperation(): void {
    const state = this.state
    if (!state.isInitializing && state.activeTask === 'none') return
    state.readCancelRequested = true
    state.taskCancelRequested = true
    const engine = this.runtime?.manager.protocolManager
    engine?.set_progress_callback(null)
    engine?.terminate()
    Object.assign(state, { activeTask: 'none', taskProgress: null, initProgress: null, isInitializing: false })
    this.deriveFlow()
  }

  // Device tasks without time limits of their own.

  async readAll(): Promise<boolean> {
    const state = this.state
    const manager = this.getRuntime()
    const engine = manager.getProtocolManager()
    state.readCancelRequested = false
    state.taskCancelRequested = false
    Object.assign(state, { activeTask: 'read', isInitializing: true, initStage: 'read', taskProgress: 0, initProgress: 0 })
    this.deriveFlow()
    engine.set_progress_callback(({ completed, total }) => {
      state.taskProgress = taskProgressPercent(completed, total, state.taskProgress ?? 0)
      state.initProgress = state.taskProgress
    })
    try {
      const read = await manager.readAll()
      if (state.readCancelRequested || state.taskCancelRequested) return false
      if (read) {
        this.applyTypeHeartbeat(engine)
        state.taskProgress = 100
        state.initProgress = 100
        await sleep(this.timing.holdCompleteMs)
      }
      return read
    } finally {
      this.endReadTask(engine)
    }
  }

  private async runTask<T>(task: 'save' | 'reset' | 'reboot', body: (manager: DeviceManager<BluetoothDeviceInfo>) => Promise<T>): Promise<T> {
    const state = this.state
    const manager = this.getRuntime()
    const engine = manager.getProtocolManager()
    state.taskCancelRequested = false
    state.activeTask = task
    state.taskProgress = 0
    engine.set_progress_callback(({ completed, total }) => {
      state.taskProgress = taskProgressPercent(completed, total, state.taskProgress ?? 0)
    })
    try {
      const result = await body(manager)
      if (state.taskCancelRequested) throw new Error(TASK_CANCELED)
      return result
    } finally {
      engine.set_progress_callback(null)
      state.activeTask = 'none'
      state.taskProgress = null
      state.taskCancelRequested = false
    }
  }

  private async completeTask<T>(result: T): Promise<T> {
    this.state.taskProgress = 100
    await sleep(this.timing.holdCompleteMs)
    return result
  }

  writeConfig(edited: ProtocolParam): Promise<{ changed: boolean; count: number }> {
    return this.runTask('save', async (manager) => {
      const result = await manager.writeConfig(edited)
      if (this.state.taskCancelRequested) throw new Error(TASK_CANCELED)
      if (!result.changed) this.services.notice.warning(this.text('msg.no_changes', 'No changes detected'))
      return this.completeTask(result)
    })
  }

  /** Factory reset; false when the device did not take it. */
  factoryReset(): Promise<boolean> {
    return this.runTask('reset', async (manager) => this.completeTask(await manager.reset()))
  }

  /** Restart; false when the device did not take it. */
  reboot(): Promise<boolean> {
    return this.runTask('reboot', async (manager) => this.completeTask(await manager.reboot()))
  }

  private requireConnected(): DeviceManager<BluetoothDeviceInfo> {
    if (!this.state.isConnected) throw new Error('Device not connected')
    return this.getRuntime()
  }

  lorawanLinkTest = () => this.requireConnected().lorawanLinkTest()
  runPostReadStartupSequence = () => this.requireConnected().runPostReadStartupSequence()
  scriptLinkTest = () => this.requireConnected().scriptLinkTest()
  lifecycleStatistics = (clear = false) => this.requireConnected().lifecycleStatistics(clear)
  buildWriteCommands = (edited: ProtocolParam) => this.getRuntime().buildWriteCommands(edited)
  rtuRelayControl = (index: number, action: number) => this.getRuntime().rtuRelayControl(index, action)
  sendRaw = (bytes: Uint8Array) => this.getRuntime().sendRaw(bytes)

  resetLinkTestState(): void {
    if (this.state.protocolParam) this.state.protocolParam = withLinkTestCleared(this.state.protocolParam)
  }

  clearProtocolSnapshot(): void {
    this.state.protocolParam = null
    this.state.deviceState = null
  }

  isTaskCanceledError(error: unknown): boolean {
    return isTaskCanceledError(error)
  }

  getOtaBridge(): OtaBridge {
    return otaBridgeOver('bluetooth', this.getRuntime())
  }
}
