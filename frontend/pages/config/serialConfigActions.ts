// The device actions of the serial configuration page, apart from its component: entry from the
// home dashboard, the shared read, restart, factory reset, disconnect, reconnect and the band
// map's start and stop (the edited copy and its save are shared with the Bluetooth page). Everything goes through the serial store; the page supplies its
// trees, notices, router and timers.
import type { ProtocolParam } from '../../params/protocolParam'
import type { AutoDetectCandidate } from '../../link/transportApi'
import type { ChannelScanRange } from '../../protocol/channelScan'
import { STORAGE_KEYS } from '../../shell/storageKeys'
import { errorText } from '../../shell/utils/errorText'
import { ConfigEditing } from './configEditing'

/** The part of the serial store the page uses. */
export interface SerialConfigStore {
  serialCfg: { port: string; baud: number; data_bits: number; stop_bits: number; parity_bits: number }
  ports: string[]
  connected: boolean
  connecting: boolean
  isInitializing: boolean
  activeTask: string
  autoDetecting: boolean
  autoDetectCandidates: AutoDetectCandidate[]
  protocolParam: ProtocolParam | null
  loadPorts(t?: (key: string) => string): Promise<void>
  startAutoDetect(options: { ports?: string[]; bauds?: number[]; silent?: boolean }): Promise<void>
  cancelAutoDetect(): void
  connectSerialCandidate(candidate: AutoDetectCandidate, t?: (key: string) => string, options?: { silent?: boolean }): Promise<boolean>
  connectSerial(t?: (key: string) => string, options?: { silent?: boolean }): Promise<boolean>
  wakeAndRead(): Promise<boolean>
  runPostReadStartupSequence(): Promise<unknown>
  writeConfig(edited: ProtocolParam, t?: (key: string) => string): Promise<{ changed: boolean; count: number }>
  reboot(): Promise<boolean>
  factoryReset(): Promise<boolean>
  disconnect(): Promise<void>
  clearProtocolSnapshot(): void
  isTaskCanceledError(error: unknown): boolean
  startChannelScan(range: ChannelScanRange): Promise<boolean>
  stopChannelScan(): Promise<boolean>
}

export interface SerialConfigServices {
  t: (key: string, values?: Record<string, unknown>) => string
  toast: {
    success(text: string): void
    warning(text: string): void
    error(text: string): void
    errorDetail(title: string, detail: string): void
    restartRequired(options: { onRestart: () => Promise<void> | void }): void
    dismissRestartRequired(): void
  }
  log: { warn(text: string, ...rest: unknown[]): void; error(text: string, ...rest: unknown[]): void }
  console: { warn(...args: unknown[]): void; error(...args: unknown[]): void }
  session: { setItem(key: string, value: string): void }
  replaceRoute(path: string): void
  resetLayout(): void
  sleep(ms: number): Promise<void>
  now(): number
}

export interface SerialConfigTiming {
  searchStopStepMs: number
  searchStopLimitMs: number
  reconnectPauseMs: number
  reconnectDeadlineMs: number
  reconnectRetryMs: number
}

export const SERIAL_CONFIG_TIMING: SerialConfigTiming = {
  searchStopStepMs: 80,
  searchStopLimitMs: 1800,
  reconnectPauseMs: 1800,
  reconnectDeadlineMs: 9000,
  reconnectRetryMs: 700,
}

export class SerialConfigActions extends ConfigEditing {
  reconnecting = false
  entered = false
  private pendingRead: Promise<boolean> | null = null

  constructor(
    private readonly store: SerialConfigStore,
    private readonly services: SerialConfigServices,
    private readonly timing: SerialConfigTiming = SERIAL_CONFIG_TIMING,
  ) {
    super(store, services)
  }

  protected reportSaveFailure(error: unknown): void {
    this.services.console.error('Write config failed:', error)
  }

  /** Entry from the home dashboard: read a linked device, else find and connect one first. */
  async enter(): Promise<void> {
    if (this.entered) return
    this.entered = true
    if (this.store.connected) {
      if (!(await this.read())) await this.store.disconnect()
      return
    }
    const port = this.store.serialCfg.port
    await this.autoSearch(port ? [port] : undefined, [this.store.serialCfg.baud], true)
    if (!this.store.connected) await this.autoSearch(undefined, undefined, true)
  }

  private async waitForSearchToStop(): Promise<void> {
    if (!this.store.autoDetecting) return
    this.store.cancelAutoDetect()
    const deadline = this.services.now() + this.timing.searchStopLimitMs
    while (this.store.autoDetecting && this.services.now() < deadline) await this.services.sleep(this.timing.searchStopStepMs)
  }

  async autoSearch(ports: string[] | undefined, bauds: number[] | undefined, connectSingle: boolean): Promise<void> {
    if (this.store.connected || this.store.connecting) return
    try {
      await this.waitForSearchToStop()
      let list = ports
      if (!list) {
        await this.store.loadPorts()
        const names = this.store.ports.filter((name) => name)
        const current = this.store.serialCfg.port
        list = names.includes(current) ? [current, ...names.filter((name) => name !== current)] : names
      }
      await this.store.startAutoDetect({ ports: list, bauds, silent: true })
      const candidates = this.store.autoDetectCandidates
      if (candidates.length === 0) return
      if (connectSingle && candidates.length === 1) await this.connectCandidate(candidates[0]!)
    } catch (error) {
      this.services.console.error('Auto detect serial failed', error)
      this.services.toast.error(this.services.t('desktop.serialAssistantPage.connectFailed'))
    }
  }

  async connectCandidate(candidate: AutoDetectCandidate): Promise<void> {
    if (this.store.connected || this.store.connecting) return
    if (!(await this.store.connectSerialCandidate(candidate, undefined, { silent: true }))) return
    if (!(await this.read())) this.services.toast.error(this.services.t('bluetooth.read_failed'))
  }

  /** Concurrent callers share one device read. */
  read(silent = false): Promise<boolean> {
    this.services.toast.dismissRestartRequired()
    if (this.pendingRead) return this.pendingRead
    if (!this.store.connected && !this.store.isInitializing) {
      if (!silent) this.services.toast.warning(this.services.t('desktop.serialAssistantPage.notConnected'))
      return Promise.resolve(false)
    }
    this.pendingRead = this.runRead(silent).finally(() => (this.pendingRead = null))
    return this.pendingRead
  }

  private async runRead(silent: boolean): Promise<boolean> {
    const { t, toast, log } = this.services
    try {
      const ok = await this.store.wakeAndRead()
      if (ok) {
        this.takeSnapshot()
        this.services.resetLayout()
        if (!silent) toast.success(t('msg.read_success'))
        try {
          await this.store.runPostReadStartupSequence()
        } catch (error) {
          log.warn(`Post-read startup sequence failed: ${errorText(error)}`)
        }
      } else if (!silent) {
        log.warn('Read config returned false without exception')
        toast.error(t('msg.read_failed'))
      }
      return ok
    } catch (error) {
      if (this.store.isTaskCanceledError(error)) return false
      log.error('Read config failed', error)
      if (!silent) toast.error(t('msg.read_failed'))
      return false
    }
  }

  /** The disconnect action and "Restart Now": restart the device, then close the link. */
  async disconnectDevice(): Promise<void> {
    this.services.toast.dismissRestartRequired()
    if (!this.store.connected) return
    this.services.session.setItem(STORAGE_KEYS.SERIAL_CONFIG_DELAY_HOME_SCAN, '1')
    await this.rebootThenDisconnect((what, error) => this.services.console.warn(`${what}:`, error))
  }

  /** Restart in place; a device that did not take it keeps the page and its values. */
  restart(): Promise<void> {
    return this.commandDevice(
      () => this.store.reboot(),
      { success: 'config.restart_success', failed: 'config.restart_failed' },
      (error) => this.services.console.error('Reboot device failed', error),
    )
  }

  /** Factory reset; only a reset the device took clears the page and returns home. */
  factoryReset(): Promise<void> {
    return this.commandDevice(
      () => this.store.factoryReset(),
      { success: 'config.reset_success', failed: 'config.reset_failed' },
      (error) => this.services.console.error('Reset default failed', error),
      () => this.services.replaceRoute('/desktop/home'),
    )
  }

  async reconnect(): Promise<void> {
    const { t, toast, console: out } = this.services
    toast.dismissRestartRequired()
    if (!this.store.connected || this.reconnecting || this.store.isInitializing || this.store.activeTask !== 'none') return
    this.reconnecting = true
    const saved = { ...this.store.serialCfg }
    try {
      await this.waitForSearchToStop()
      await this.store.reboot().catch((error) => out.warn('Reboot before reconnect failed:', error))
      await this.store.disconnect().catch((error) => out.warn('Disconnect before reconnect failed:', error))
      await this.services.sleep(this.timing.reconnectPauseMs)
      const deadline = this.services.now() + this.timing.reconnectDeadlineMs
      let linked = false
      while (!linked && this.services.now() < deadline) {
        await this.store.loadPorts().catch((error) => out.warn('Reload ports before reconnect failed:', error))
        this.store.serialCfg = { ...this.store.serialCfg, ...saved }
        linked = await this.store.connectSerial(undefined, { silent: true })
        if (!linked && this.services.now() < deadline) await this.services.sleep(this.timing.reconnectRetryMs)
      }
      if (!linked) {
        this.clearSnapshot()
        toast.error(t('config.reconnect_failed'))
        this.services.replaceRoute('/desktop/home')
        return
      }
      if (!(await this.read(true))) {
        toast.warning(t('msg.read_failed'))
        return
      }
      toast.success(t('config.reconnect_success'))
    } catch (error) {
      if (this.store.isTaskCanceledError(error)) return
      this.services.log.error('Reconnect device failed', error)
      toast.error(t('config.reconnect_failed'))
    } finally {
      this.reconnecting = false
    }
  }

  /** The band map's start: the store clears the earlier results before the device begins. */
  async startChannelScan(range: ChannelScanRange): Promise<void> {
    const { t, toast } = this.services
    if (!this.store.connected) {
      toast.warning(t('channel_scan.connect_first'))
      return
    }
    try {
      if (await this.store.startChannelScan(range)) toast.success(t('channel_scan.started'))
      else toast.warning(t('channel_scan.start_failed'))
    } catch {
      toast.error(t('channel_scan.start_failed'))
    }
  }

  async stopChannelScan(): Promise<void> {
    const { t, toast } = this.services
    if (!this.store.connected) {
      toast.warning(t('channel_scan.connect_first'))
      return
    }
    try {
      if (await this.store.stopChannelScan()) toast.success(t('channel_scan.stopped'))
      else toast.warning(t('channel_scan.stop_failed'))
    } catch {
      toast.error(t('channel_scan.stop_failed'))
    }
  }
}
