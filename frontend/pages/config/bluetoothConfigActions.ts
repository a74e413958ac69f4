// The device routines of the Bluetooth configuration page, apart from its component: the read on
// arrival from the home dashboard (once per connect, whichever of the entry check and the link
// watch sees it first), the requested read, restart, factory reset and disconnect, beside the
// edited copy and its save that both configuration pages share. Every device operation goes
// through the Bluetooth store; the page supplies its notices and router.
import { STORAGE_KEYS } from '../../shell/storageKeys'
import { errorText } from '../../shell/utils/errorText'
import { ConfigEditing, type ConfigEditingServices, type ConfigEditingStore } from './configEditing'

export const BLUETOOTH_CONFIG_ROUTE = '/desktop/bluetooth-config'
export const HOME_ROUTE = '/desktop/home'

/** The part of the Bluetooth store these routines use. */
export interface BluetoothConfigStore extends ConfigEditingStore {
  isConnected: boolean
  isInitializing: boolean
  activeTask: string
  devices: unknown[]
  consumePendingAutoRead(): boolean
  wakeAndRead(): Promise<boolean>
  runPostReadStartupSequence(): Promise<unknown>
  factoryReset(): Promise<boolean>
}

export interface BluetoothConfigServices extends ConfigEditingServices {
  log: { warn(text: string, ...rest: unknown[]): void; error(text: string, ...rest: unknown[]): void }
  session: { getItem(key: string): string | null; removeItem(key: string): void }
  currentRoute(): string
  pushRoute(path: string): void
  replaceRoute(path: string): void
  defer(run: () => void): void
}

export class BluetoothConfigActions extends ConfigEditing {
  active = false

  constructor(
    private readonly store: BluetoothConfigStore,
    private readonly services: BluetoothConfigServices,
  ) {
    super(store, services)
  }

  protected reportSaveFailure(error: unknown): void {
    this.services.log.error('Write bluetooth config failed', error)
  }

  private get idle(): boolean {
    return this.store.activeTask === 'none'
  }

  /** On building (after the store's runtime is set up) and on every showing of the page. */
  checkEntry(): void {
    const { session } = this.services
    const fromHome = session.getItem(STORAGE_KEYS.BLUETOOTH_CONFIG_ENTRY_FROM_HOME) === '1'
    session.removeItem(STORAGE_KEYS.BLUETOOTH_CONFIG_ENTRY_FROM_HOME)
    if (this.services.currentRoute() !== BLUETOOTH_CONFIG_ROUTE || !fromHome) return
    if (this.store.isConnected && this.idle && this.store.consumePendingAutoRead()) void this.autoRead()
  }

  /** The link watch: a lost link returns home; a new one is read once its connect settled. */
  linkChanged(connected: boolean, wasConnected: boolean): void {
    if (!this.active || this.services.currentRoute() !== BLUETOOTH_CONFIG_ROUTE) return
    if (!connected) {
      if (this.store.isInitializing) return
      this.store.devices = []
      this.services.pushRoute(HOME_ROUTE)
      return
    }
    if (wasConnected || !this.idle) return
    this.services.defer(() => {
      if (this.store.isConnected && this.idle && this.store.consumePendingAutoRead()) void this.autoRead()
    })
  }

  private async readDevice(): Promise<boolean> {
    const ok = await this.store.wakeAndRead()
    if (!ok) return false
    this.takeSnapshot()
    this.services.resetLayout()
    await this.store.runPostReadStartupSequence()
    return true
  }

  async autoRead(): Promise<void> {
    try {
      await this.readDevice()
    } catch (error) {
      if (this.store.isTaskCanceledError(error)) return
      this.services.log.error('Auto read bluetooth config failed', error)
      this.services.toast.error(this.services.t('bluetooth.read_failed'))
    }
  }

  /** The requested read; the store gives the success and cancellation notices itself. */
  async read(): Promise<boolean> {
    const { t, toast, log } = this.services
    toast.dismissRestartRequired()
    if (!this.store.isConnected && !this.store.isInitializing) {
      toast.warning(t('desktop.serialAssistantPage.notConnected'))
      return false
    }
    try {
      return await this.readDevice()
    } catch (error) {
      log.error('Read bluetooth config failed', error)
      toast.error(t('bluetooth.read_failed'))
      return false
    }
  }

  /** The disconnect action and "Restart Now": restart the device, then close the link. */
  async disconnectDevice(): Promise<void> {
    const { toast, log } = this.services
    toast.dismissRestartRequired()
    if (!this.store.isConnected) return
    await this.rebootThenDisconnect((what, error) => log.warn(`${what}: ${errorText(error)}`))
  }

  /** Restart; a device that did not take it keeps the link, the page and its values. */
  restart(): Promise<void> {
    return this.commandDevice(
      () => this.store.reboot(),
      { success: 'config.restart_success', failed: 'config.restart_failed' },
      (error) => this.services.log.error('Bluetooth reboot failed', error),
      () => this.store.disconnect(),
    )
  }

  /** Factory reset; only a reset the device took clears the page and returns home. */
  factoryReset(): Promise<void> {
    return this.commandDevice(
      () => this.store.factoryReset(),
      { success: 'config.reset_success', failed: 'config.reset_failed' },
      (error) => this.services.log.error('Bluetooth reset failed', error),
      async () => {
        this.services.replaceRoute(HOME_ROUTE)
        await this.store.disconnect()
      },
    )
  }
}
