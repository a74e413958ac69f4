// The edited copy of a device's configuration that both configuration pages keep: it follows the
// store's model without losing pending edits, becomes the device's values after a read, is saved
// with the restart notice, and takes an imported file's settings and saves them at once. It also
// holds what both pages do around a restart, a factory reset and the disconnect.
import { applyImportedConfig, type SkippedImportValue } from '../../params/configImport'
import type { ImportSchema } from '../../params/importablePaths'
import type { ProtocolParam } from '../../params/protocolParam'
import { errorText } from '../../shell/utils/errorText'
import { snapshotOf } from './configPageRules'
import { hasPendingChanges, keepSavedValues, mergeEditedConfig } from './editedConfig'

type Tree = Record<string, any>

const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T

/** The part of a device store that the edited copy uses. */
export interface ConfigEditingStore {
  protocolParam: ProtocolParam | null
  writeConfig(edited: ProtocolParam, t?: (key: string) => string): Promise<{ changed: boolean; count: number }>
  isTaskCanceledError(error: unknown): boolean
  clearProtocolSnapshot(): void
  reboot(): Promise<boolean>
  disconnect(): Promise<void>
}

export interface ConfigEditingServices {
  t: (key: string, values?: Record<string, unknown>) => string
  toast: {
    success(text: string): void
    warning(text: string): void
    error(text: string): void
    errorDetail(title: string, detail: string): void
    restartRequired(options: { onRestart: () => Promise<void> | void }): void
    dismissRestartRequired(): void
  }
  resetLayout(): void
}

export abstract class ConfigEditing {
  config: Tree = {}
  configOld: Tree = {}
  lastKnownDeviceType = 0
  isWriting = false

  constructor(
    private readonly editingStore: ConfigEditingStore,
    private readonly editingServices: ConfigEditingServices,
  ) {}

  /** Where a failed save is reported; each page has its own diagnostics. */
  protected abstract reportSaveFailure(error: unknown): void
  /** The restart notice's "Restart Now". */
  abstract disconnectDevice(): Promise<void>

  get deviceType(): number {
    const type = Number(this.editingStore.protocolParam?.info?.dev_type ?? 0)
    return type || this.lastKnownDeviceType || 0
  }

  get hasPendingChanges(): boolean {
    return hasPendingChanges(this.deviceType, this.config, this.configOld)
  }

  /** Follows the store's model: pending edits survive new values of the same device. */
  followStore(): void {
    const param = this.editingStore.protocolParam as Tree | null
    const type = Number(param?.info?.dev_type ?? 0)
    if (type > 0) this.lastKnownDeviceType = type
    if (!param) {
      this.config = {}
      this.configOld = {}
      return
    }
    const fresh = copy(param)
    if (Object.keys(this.configOld).length === 0 || (fresh.info && fresh.info.dev_type !== this.configOld.info?.dev_type)) {
      this.config = copy(fresh)
      this.configOld = fresh
      return
    }
    const merged = mergeEditedConfig(this.config, this.configOld, fresh)
    this.config = merged.config
    this.configOld = merged.configOld
  }

  /**
   * After a save: the store's model holds what the device took. Those fields show the device's
   * values and are no longer pending; the fields it did not take keep the technician's values.
   */
  private takeSavedValues(deviceBefore: Tree): void {
    const param = this.editingStore.protocolParam as Tree | null
    if (!param) return
    const saved = keepSavedValues(this.config, deviceBefore, copy(param))
    this.config = saved.config
    this.configOld = saved.configOld
  }

  takeSnapshot(): void {
    const snapshot = snapshotOf(this.editingStore.protocolParam)
    if (!snapshot) return
    this.config = snapshot.config
    this.configOld = snapshot.configOld
  }

  restore(): void {
    this.config = copy(this.configOld)
  }

  /** Forgets the device's values, as after a restart or reset the device took. */
  clearSnapshot(): void {
    this.lastKnownDeviceType = 0
    this.editingStore.clearProtocolSnapshot()
    this.editingServices.resetLayout()
  }

  /**
   * A restart or factory reset: a device that did not take the command keeps the page and its
   * values; one that did has them cleared before `afterTaken` runs. A canceled task says nothing.
   */
  protected async commandDevice(
    command: () => Promise<boolean>,
    keys: { success: string; failed: string },
    reportFailure: (error: unknown) => void,
    afterTaken?: () => Promise<void> | void,
  ): Promise<void> {
    const { t, toast } = this.editingServices
    toast.dismissRestartRequired()
    try {
      if (!(await command())) {
        toast.error(t(keys.failed))
        return
      }
      this.clearSnapshot()
      toast.success(t(keys.success))
      await afterTaken?.()
    } catch (error) {
      if (this.editingStore.isTaskCanceledError(error)) return
      reportFailure(error)
      toast.error(t(keys.failed))
    }
  }

  /** Restarts the device so it takes its saved values, then closes the link; each step may fail alone. */
  protected async rebootThenDisconnect(warn: (what: string, error: unknown) => void): Promise<void> {
    try {
      await this.editingStore.reboot()
    } catch (error) {
      warn('Reboot before disconnect failed', error)
    }
    try {
      await this.editingStore.disconnect()
    } catch (error) {
      warn('Disconnect failed', error)
    }
  }

  /** Save: a save with nothing to write shows only the store's no-changes warning. */
  async save(): Promise<boolean> {
    const { t, toast } = this.editingServices
    if (this.isWriting) return false
    if (!this.hasPendingChanges) {
      toast.warning(t('msg.no_changes'))
      return false
    }
    this.isWriting = true
    const deviceBefore = copy(this.configOld)
    try {
      const result = await this.editingStore.writeConfig(this.config as ProtocolParam, (key) => t(key))
      // The device took every set (or needed none): the form shows the model, which holds what it took.
      this.configOld = copy(this.config)
      this.followStore()
      if (!result.changed) return false
      toast.restartRequired({ onRestart: () => this.disconnectDevice() })
      return true
    } catch (error) {
      // A save that failed part-way still wrote what the device took.
      this.takeSavedValues(deviceBefore)
      if (this.editingStore.isTaskCanceledError(error)) return false
      this.reportSaveFailure(error)
      const detail = errorText(error, '')
      const title = t('config.save_failed')
      if (detail && detail !== 'write config failed') toast.errorDetail(title, detail)
      else toast.error(title)
      return false
    } finally {
      this.isWriting = false
    }
  }

  /**
   * An import: the patch goes over the edited copy and is saved at once. Values the file held
   * but this device cannot take were left out of the patch; the notice says how many.
   */
  async importConfig(patch: unknown, skipped: readonly SkippedImportValue[], schema: ImportSchema): Promise<boolean> {
    const { t, toast } = this.editingServices
    this.config = applyImportedConfig(this.config, patch, this.deviceType, schema)
    if (skipped.length > 0) toast.warning(t('config.transfer_import_skipped', { count: skipped.length }))
    return this.save()
  }
}
