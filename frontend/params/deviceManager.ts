// One device session: a device link, the protocol engine over it, and the device operations the
// stores and pages use. It republishes the link state, the parameter tree and the device state
// as snapshots (listeners never hold the engine's live objects) and remembers, per device, the
// connect options last used.

import { TransportState, type DeviceTransport } from '../protocol/deviceTransport'
import type { ProtocolLogger } from '../protocol/protocolLogger'
import { ProtocolManager, type ProtocolNotify, type Translate } from '../protocol/protocolManager'
import { DeviceState } from '../protocol/records'
import { sleep } from '../shell/utils/timing'
import { collectChanges, type ConfigChange } from './collectChanges'
import { currentTransport } from './currentTransport'
import { LinkTest } from './linkTestRecords'
import { ProtocolParam } from './protocolParam'

export const DEVICE_MANAGER_STORAGE_KEYS = {
  configs: 'bluetooth_configs',
  lastDeviceId: 'bluetooth_last_device',
  lastDeviceName: 'bluetooth_last_device_name',
}

/** The wait between a link coming up and the first wake, so the device's port has settled. */
export const WAKE_AFTER_CONNECT_MS = 100

export interface DeviceScanner<Device> {
  startScan(seconds: number, onDevices: (devices: Device[]) => void): Promise<void>
  stopScan?(): Promise<void>
}

export interface ManagerStorage {
  get(key: string): string | null | undefined
  set(key: string, value: string): void
  remove(key: string): void
}

type ConnectTarget = Record<string, unknown>

export interface DeviceManagerOptions<Device = unknown> {
  transport: DeviceTransport
  scanner?: DeviceScanner<Device>
  storage?: ManagerStorage
  storageKeys?: typeof DEVICE_MANAGER_STORAGE_KEYS
  logger?: ProtocolLogger
  translate?: Translate
  notify?: ProtocolNotify
  protocolManager?: ProtocolManager
  resolveDeviceId?: (target: ConnectTarget) => string | undefined
  resolveDeviceName?: (target: ConnectTarget) => string
  buildConnectOptions?: (id: string, target: ConnectTarget) => Record<string, unknown>
  /** The schemas whose fields a save compares, in order (the overview fields, then the field schema). */
  changeSchemas?: readonly Record<string, unknown>[]
  wakeAfterConnectMs?: number
}

export interface DeviceManagerState {
  connectionState: TransportState
  connected: boolean
  isScanning: boolean
  deviceId?: string
}

export interface WakeReadResult {
  wakeOk: boolean
  readOk: boolean
}

const textOf = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined)

function defaultDeviceId(target: ConnectTarget): string | undefined {
  return textOf(target.id) ?? textOf(target.deviceId) ?? textOf(target.address)
}

function defaultDeviceName(target: ConnectTarget): string {
  return textOf(target.name) ?? textOf(target.localName) ?? ''
}

/** A copy of the engine's tree through its JSON text, with the two members it keeps beyond the class. */
export function snapshotProtocolParam(param: ProtocolParam | null | undefined): ProtocolParam | null {
  if (!param) return null
  const copy = JSON.parse(JSON.stringify(param)) as Record<string, unknown>
  const snapshot = new ProtocolParam(copy)
  if (typeof copy.device_model === 'string') snapshot.device_model = copy.device_model
  if (typeof copy.heartbeat_ts === 'number') snapshot.heartbeat_ts = copy.heartbeat_ts
  return snapshot
}

/**
 * The snapshot with its link-test results cleared, as a new tree: the stores hand snapshots out
 * whole and their watchers see only replacements, never a change made inside one.
 */
export function withLinkTestCleared(param: ProtocolParam): ProtocolParam {
  return Object.assign(Object.create(Object.getPrototypeOf(param) as object) as ProtocolParam, param, { link_test: new LinkTest() })
}

export function snapshotDeviceState(state: DeviceState | null | undefined): DeviceState | null {
  return state ? new DeviceState(JSON.parse(JSON.stringify(state))) : null
}

type Listener<T> = (value: T) => void

class ListenerSet<T> {
  private readonly listeners = new Set<Listener<T>>()

  add(listener: Listener<T>, current: T): () => void {
    this.listeners.add(listener)
    listener(current)
    return () => this.listeners.delete(listener)
  }

  tell(value: T): void {
    for (const listener of [...this.listeners]) listener(value)
  }
}

export class DeviceManager<Device = unknown> {
  protocolManager: ProtocolManager | null
  devices: Device[] = []
  isScanning = false
  state: DeviceManagerState = { connectionState: TransportState.DISCONNECTED, connected: false, isScanning: false }
  currentConfig: Record<string, unknown> | null = null
  currentDeviceName = ''
  savedConfigs: Record<string, Record<string, unknown>> = {}
  lastDeviceId: string | null = null
  lastDeviceName: string | null = null
  protocolParam: ProtocolParam | null = null
  deviceState: DeviceState | null = null

  private readonly stateListeners = new ListenerSet<DeviceManagerState>()
  private readonly deviceListeners = new ListenerSet<Device[]>()
  private readonly paramListeners = new ListenerSet<ProtocolParam | null>()
  private readonly deviceStateListeners = new ListenerSet<DeviceState | null>()
  private readonly scanListeners = new ListenerSet<boolean>()
  private readonly storageKeys: typeof DEVICE_MANAGER_STORAGE_KEYS
  private readonly transport: DeviceTransport

  constructor(private readonly options: DeviceManagerOptions<Device>) {
    this.transport = options.transport
    this.protocolManager = options.protocolManager ?? null
    this.storageKeys = options.storageKeys ?? DEVICE_MANAGER_STORAGE_KEYS
    currentTransport.setTransport(this.transport)
    this.transport.on_state_change?.((connectionState) => {
      this.publishState(connectionState)
      if (connectionState === TransportState.DISCONNECTED) this.handleDisconnect()
    })
    this.transport.on_device_state_change((state) => {
      this.deviceState = snapshotDeviceState(state)
      this.deviceStateListeners.tell(this.deviceState)
    })
    this.transport.on_param_change((param) => {
      this.protocolParam = snapshotProtocolParam(param)
      this.paramListeners.tell(this.protocolParam)
    })
    this.loadStorage()
  }

  getState = (): DeviceManagerState => ({ ...this.state })
  getDevices = (): Device[] => [...this.devices]
  getProtocolParam = () => this.protocolParam
  getDeviceState = () => this.deviceState
  getCurrentConfig = () => this.currentConfig
  getCurrentDeviceName = () => this.currentDeviceName
  getSavedConfigs = () => ({ ...this.savedConfigs })
  getLastDevice = () => ({ id: this.lastDeviceId, name: this.lastDeviceName })
  getProtocolManager = (): ProtocolManager => this.ensureProtocolManager()

  onStateChange = (listener: Listener<DeviceManagerState>) => this.stateListeners.add(listener, this.getState())
  onDevicesChange = (listener: Listener<Device[]>) => this.deviceListeners.add(listener, this.getDevices())
  onParamChange = (listener: Listener<ProtocolParam | null>) => this.paramListeners.add(listener, this.protocolParam)
  onDeviceStateChange = (listener: Listener<DeviceState | null>) => this.deviceStateListeners.add(listener, this.deviceState)
  onScanStateChange = (listener: Listener<boolean>) => this.scanListeners.add(listener, this.isScanning)

  ensureProtocolManager(): ProtocolManager {
    this.protocolManager ??= new ProtocolManager(this.transport, this.options.logger, this.options.translate, this.options.notify)
    return this.protocolManager
  }

  // Device search.

  async startScan(seconds = 3): Promise<void> {
    const scanner = this.options.scanner
    if (!scanner || this.isScanning) return
    this.setScanning(true)
    this.devices = []
    this.deviceListeners.tell(this.getDevices())
    try {
      await scanner.startScan(seconds, (devices) => {
        this.devices = [...devices]
        this.deviceListeners.tell(this.getDevices())
      })
    } finally {
      this.setScanning(false)
    }
  }

  async stopScan(): Promise<void> {
    if (!this.isScanning) return
    await this.options.scanner?.stopScan?.()
    this.setScanning(false)
  }

  // The link.

  async connect(target: ConnectTarget): Promise<void> {
    const id = (this.options.resolveDeviceId ?? defaultDeviceId)(target)
    if (!id) throw new Error('Missing device id')
    const name = (this.options.resolveDeviceName ?? defaultDeviceName)(target) ?? ''
    const options = this.options.buildConnectOptions?.(id, target) ?? { device_id: id }
    await this.connectWithOptions(options, id, name)
  }

  async connectWithOptions(options: Record<string, unknown>, id?: string, name = ''): Promise<void> {
    this.ensureProtocolManager()
    await this.stopScan()
    this.publishState(TransportState.CONNECTING)
    await this.transport.connect(options)
    this.currentConfig = options
    if (name) this.currentDeviceName = name
    if (id) this.saveConfig(id, options, name)
    if (this.transport.state === TransportState.CONNECTED) this.publishState(TransportState.CONNECTED)
  }

  async disconnect(): Promise<void> {
    this.protocolManager?.terminate()
    try {
      await this.transport.disconnect()
    } finally {
      this.publishState(TransportState.DISCONNECTED)
      this.handleDisconnect()
    }
  }

  // Device operations.

  private engine(): ProtocolManager {
    if (!this.protocolManager) throw new Error('Protocol not initialized')
    return this.protocolManager
  }

  async connectAndInit(target: ConnectTarget): Promise<WakeReadResult> {
    await this.connect(target)
    await sleep(this.options.wakeAfterConnectMs ?? WAKE_AFTER_CONNECT_MS)
    return this.wakeThenRead()
  }

  async wakeAndRead(): Promise<WakeReadResult> {
    const engine = this.engine()
    await sleep(this.options.wakeAfterConnectMs ?? WAKE_AFTER_CONNECT_MS)
    if (this.transport.state !== TransportState.CONNECTED) return { wakeOk: false, readOk: false }
    return this.wakeThenRead(engine)
  }

  private async wakeThenRead(engine = this.engine()): Promise<WakeReadResult> {
    if (!(await engine.wake_up())) return { wakeOk: false, readOk: false }
    return { wakeOk: true, readOk: await engine.read_data() }
  }

  readAll = () => this.engine().read_data()
  refreshRealtimeDataOnce = () => this.engine().refresh_realtime_data_once()
  runPostReadStartupSequence = () => this.engine().run_post_read_startup_sequence()
  reset = () => this.engine().reset()
  reboot = () => this.engine().restart()
  rtuRelayControl = (relayIndex: number, action: number) => this.engine().rtu_relay_control(relayIndex, action)
  lorawanLinkTest = () => this.engine().lorawan_link_test()
  scriptLinkTest = () => this.engine().script_link_test()
  lifecycleStatistics = (clear = false) => this.engine().lifecycle_statistics(clear)

  collectChanges(edited: ProtocolParam): ConfigChange[] {
    return collectChanges(this.protocolParam ?? new ProtocolParam(), edited, this.options.changeSchemas ?? [])
  }

  async writeConfig(edited: ProtocolParam): Promise<{ changed: boolean; count: number }> {
    const engine = this.engine()
    const changes = this.collectChanges(edited)
    if (changes.length === 0) return { changed: false, count: 0 }
    if (!(await engine.save_data(changes, edited))) {
      throw new Error(engine.get_last_save_error_message() || 'write config failed')
    }
    return { changed: true, count: changes.length }
  }

  buildWriteCommands(edited: ProtocolParam): string[] {
    const engine = this.ensureProtocolManager()
    const changes = this.collectChanges(edited)
    return changes.length === 0 ? [] : engine.build_save_data_commands(changes, edited)
  }

  // Raw access for the firmware upgrade.

  onTransportData(listener: (chunk: Uint8Array) => void): () => void {
    currentTransport.setTransport(this.transport)
    return currentTransport.onData(listener)
  }

  async sendRaw(bytes: Uint8Array): Promise<void> {
    currentTransport.setTransport(this.transport)
    await currentTransport.send(bytes)
  }

  suspendProtocol(): void {
    this.protocolManager?.suspendIncomingFrames()
  }

  resumeProtocol(): void {
    this.protocolManager?.resumeIncomingFrames()
  }

  // Internals.

  private publishState(connectionState: TransportState): void {
    this.state = {
      connectionState,
      connected: connectionState === TransportState.CONNECTED,
      isScanning: this.isScanning,
      deviceId: this.transport.device_id,
    }
    this.stateListeners.tell(this.getState())
  }

  private setScanning(scanning: boolean): void {
    this.isScanning = scanning
    this.state = { ...this.state, isScanning: scanning }
    this.scanListeners.tell(scanning)
    this.stateListeners.tell(this.getState())
  }

  private handleDisconnect(): void {
    this.protocolManager?.terminate()
    this.protocolParam = null
    this.deviceState = null
    this.paramListeners.tell(null)
    this.deviceStateListeners.tell(null)
  }

  private loadStorage(): void {
    const storage = this.options.storage
    if (!storage) return
    try {
      const text = storage.get(this.storageKeys.configs)
      const parsed: unknown = text ? JSON.parse(text) : null
      this.savedConfigs = isPlainObject(parsed) ? (parsed as DeviceManager['savedConfigs']) : {}
    } catch {
      this.savedConfigs = {}
    }
    this.lastDeviceId = storage.get(this.storageKeys.lastDeviceId) ?? null
    this.lastDeviceName = storage.get(this.storageKeys.lastDeviceName) ?? null
  }

  private saveConfig(id: string, options: Record<string, unknown>, name: string): void {
    this.savedConfigs[id] = options
    this.lastDeviceId = id
    if (name) this.lastDeviceName = name
    const storage = this.options.storage
    if (!storage) return
    try {
      storage.set(this.storageKeys.configs, JSON.stringify(this.savedConfigs))
      if (this.lastDeviceId) storage.set(this.storageKeys.lastDeviceId, this.lastDeviceId)
      if (this.lastDeviceName) storage.set(this.storageKeys.lastDeviceName, this.lastDeviceName)
    } catch {
      // A full or unavailable storage only costs the remembered settings.
    }
  }
}

/** Only a plain record can be the saved settings; a list, a number or null gives an empty map. */
function isPlainObject(value: unknown): boolean {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}
