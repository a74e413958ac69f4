// The rules of the firmware upgrade dialog, apart from its Vue component: choosing a file and
// having it checked, preparing the plan once per file, starting one session at a time and
// telling the user how it ended. The component shows `state` and calls these methods.
import type { OtaBridge } from './otaBridge'
import { otaFileName, otaProtocolVersion, otaTargetFromPath, prepareOtaUpload, type OtaImageInspection } from './otaImage'
import type { OtaUploadPlan } from './otaPlan'
import { idleOtaSnapshot, OtaSession, type OtaSessionOptions, type OtaSessionResult, type OtaSessionSnapshot } from './otaSession'

/** The file dialog's filter. "zip" is offered as it always was, though no zip file is read. */
export const OTA_FILE_FILTERS = [{ name: 'Firmware', extensions: ['zip', 'ota', 'bin'] }]
export const OTA_NOTICE_MS = 1500
const DEFAULT_FILE_NAME = 'firmware.bin'

export interface OtaUpgradeDeps {
  /** The shell's open dialog for one file: a path, null when cancelled. */
  pickFile(): Promise<unknown>
  parseFile(path: string, protocolVersion: number | null): Promise<{ image: Uint8Array; inspection: OtaImageInspection }>
  loadKeyPrefix(): Promise<Uint8Array | null>
  createSession(bridge: OtaBridge, options: OtaSessionOptions): Pick<OtaSession, 'run' | 'dispose'>
  notify: {
    success(message: string, timeout?: number): void
    warning(message: string, timeout?: number): void
    info(message: string, timeout?: number): void
    error(message: string, timeout?: number): void
  }
  t(key: string): string
}

export interface OtaUpgradeState {
  clearConfig: boolean
  path: string
  inspection: OtaImageInspection | null
  plan: OtaUploadPlan | null
  snapshot: OtaSessionSnapshot
  running: boolean
}

export function createOtaUpgradeState(): OtaUpgradeState {
  return { clearConfig: true, path: '', inspection: null, plan: null, snapshot: idleOtaSnapshot(), running: false }
}

export class OtaUpgradeFlow {
  private session: Pick<OtaSession, 'run' | 'dispose'> | null = null

  constructor(
    readonly state: OtaUpgradeState,
    private readonly deps: OtaUpgradeDeps,
  ) {}

  get busy(): boolean {
    return this.state.running || this.state.snapshot.busy
  }

  canStart(connected: boolean): boolean {
    return connected && this.state.plan !== null && !this.busy
  }

  async chooseFile(protocolVersion: unknown): Promise<void> {
    if (this.busy) return
    try {
      const picked = await this.deps.pickFile()
      if (typeof picked !== 'string' || picked === '') return
      const fileName = otaFileName(picked) || DEFAULT_FILE_NAME
      const { image, inspection } = await this.deps.parseFile(picked, otaProtocolVersion(protocolVersion))
      this.state.path = picked
      this.state.inspection = inspection
      this.state.plan = null
      if (!inspection.valid) {
        this.state.snapshot = { ...idleOtaSnapshot(), message: inspection.errorMessage }
        this.deps.notify.error(inspection.errorMessage)
        return
      }
      this.state.plan = prepareOtaUpload(image, fileName, this.state.clearConfig, otaTargetFromPath(picked))
      this.state.snapshot = { ...idleOtaSnapshot(), totalBlocks: this.state.plan.totalBlocks }
    } catch (error) {
      this.deps.notify.error(error instanceof Error ? error.message : this.deps.t('common.failed'))
    }
  }

  async start(bridge: OtaBridge, connected: boolean): Promise<OtaSessionResult | null> {
    const plan = this.state.plan
    if (!plan || !this.canStart(connected)) return null
    this.state.running = true
    try {
      let keyPrefix: Uint8Array | null
      try {
        keyPrefix = await this.deps.loadKeyPrefix()
      } catch (error) {
        this.refuse(error instanceof Error ? error.message : String(error))
        return null
      }
      if (!keyPrefix) {
        this.refuse(this.deps.t('ota.dialog.key_prefix_missing'))
        return null
      }
      const session = this.deps.createSession(bridge, {
        keyPrefix,
        onStateChange: (snapshot) => {
          this.state.snapshot = snapshot
        },
      })
      this.session = session
      const result = await session.run(plan)
      this.announce(result)
      return result
    } finally {
      this.session = null
      this.state.running = false
    }
  }

  /** The dialog went away: a running upload gives the link back. */
  dispose(): void {
    this.session?.dispose()
    this.session = null
  }

  private refuse(message: string): void {
    this.state.snapshot = { ...idleOtaSnapshot(), totalBlocks: this.state.plan?.totalBlocks ?? 0, message }
    this.deps.notify.error(message)
  }

  private announce(result: OtaSessionResult): void {
    const { notify, t } = this.deps
    if (result.outcome === 'success') notify.success(t('ota.dialog.success_hint'), OTA_NOTICE_MS)
    else if (result.outcome === 'finished_without_status') notify.warning(t('ota.dialog.finished_hint'), OTA_NOTICE_MS)
    else if (result.outcome === 'latest_version') notify.info(t('ota.dialog.latest_hint'), OTA_NOTICE_MS)
    else notify.error(result.message)
  }
}
