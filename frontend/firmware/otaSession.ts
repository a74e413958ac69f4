// One firmware upload to the connected device. The session borrows the link from the
// configuration protocol engine, announces the image with the meta frame, sends it packet by
// packet (one in flight, each answered by a status byte, never retried), then follows the
// device while it copies the image into flash, and ends with one of four outcomes. It never
// throws: every failure becomes an outcome, and the link is always given back.
import { $log } from '../shell/logger'
import type { OtaBridge } from './otaBridge'
import {
  buildOtaMetaFrame,
  OTA_RESTART_FRAME,
  OtaCommand,
  type OtaMessage,
} from './otaFrames'
import { OtaFrameReader } from './otaFrameReader'
import { splitOtaPackets, type OtaPacketEntry } from './otaPackets'
import type { OtaUploadPlan } from './otaPlan'
import { estimateFlashWait, OTA_FLASH_TIMING, otaPercent, type OtaFlashTiming } from './otaProgress'
import { OtaDeviceStatus, otaStatusText } from './otaStatus'
import { OTA_SESSION_TEXTS as T } from './otaSessionTexts'

export type OtaStage =
  | 'idle'
  | 'preparing'
  | 'sending'
  | 'waiting_flash'
  | 'success'
  | 'finished_without_status'
  | 'latest_version'
  | 'failed'
export type OtaOutcome = 'success' | 'finished_without_status' | 'latest_version' | 'failed'

export interface OtaSessionSnapshot {
  stage: OtaStage
  busy: boolean
  progress: number
  currentBlock: number
  totalBlocks: number
  message: string
  remoteStatus: number | null
}

export interface OtaSessionResult {
  outcome: OtaOutcome
  remoteStatus: number | null
  message: string
  prepared: OtaUploadPlan
}

export type OtaLogLevel = 'info' | 'success' | 'warning' | 'error'

export interface OtaSessionTiming extends OtaFlashTiming {
  metaStageDelayMs: number
  metaReplyMs: number
  packetReplyMs: number
  finalPacketReplyMs: number
  flashGraceMs: number
  flashTickMs: number
}

export const OTA_SESSION_TIMING: OtaSessionTiming = {
  ...OTA_FLASH_TIMING,
  metaStageDelayMs: 180,
  metaReplyMs: 5000,
  packetReplyMs: 10000,
  finalPacketReplyMs: 80000,
  flashGraceMs: 15000,
  flashTickMs: 200,
}

export const OTA_INBOX_SIZE = 32
/** The estimate alone never shows the upload as done. */
export const OTA_ESTIMATE_CEILING = 99

export interface OtaSessionOptions {
  /** The 12-byte prefix of the block transform key (a setting); none refuses the upload. */
  keyPrefix: Uint8Array | null
  onStateChange?: (snapshot: OtaSessionSnapshot) => void
  onLog?: (level: OtaLogLevel, text: string) => void
  timing?: Partial<OtaSessionTiming>
  now?: () => number
}

export function idleOtaSnapshot(): OtaSessionSnapshot {
  return { stage: 'idle', busy: false, progress: 0, currentBlock: 0, totalBlocks: 0, message: '', remoteStatus: null }
}

interface Waiter {
  accepts: (message: OtaMessage) => boolean
  timer: ReturnType<typeof setTimeout>
  resolve: (message: OtaMessage) => void
  reject: (error: Error) => void
}

interface FlashReport {
  current: number
  total: number
}

/** Ends the run early with an outcome that is not a plain failure of step 8. */
class SessionEnd {
  constructor(
    readonly outcome: OtaOutcome,
    readonly remoteStatus: number | null,
    readonly message: string,
  ) {}
}

export class OtaSession {
  private snapshot = idleOtaSnapshot()
  private readonly reader: OtaFrameReader
  private inbox: OtaMessage[] = []
  private waiter: Waiter | null = null
  private removeDataCallback: (() => void) | null = null
  private disposed = false
  private linkTaken = false
  private flashTimer: ReturnType<typeof setInterval> | null = null
  private metaStageTimer: ReturnType<typeof setTimeout> | null = null
  private flashReport: FlashReport | null = null
  private readonly timing: OtaSessionTiming
  private readonly now: () => number

  constructor(
    private readonly bridge: OtaBridge,
    private readonly options: OtaSessionOptions,
  ) {
    this.timing = { ...OTA_SESSION_TIMING, ...options.timing }
    this.now = options.now ?? (() => Date.now())
    this.reader = new OtaFrameReader(() => this.log('warning', T.badChecksum))
  }

  get state(): OtaSessionSnapshot {
    return { ...this.snapshot }
  }

  async run(plan: OtaUploadPlan): Promise<OtaSessionResult> {
    let result: OtaSessionResult
    try {
      result = await this.upload(plan)
    } catch (error) {
      this.stopMetaStageTimer()
      const text = error instanceof SessionEnd ? error.message : errorMessage(error)
      if (error instanceof SessionEnd) {
        result = this.finish(plan, error.outcome, error.remoteStatus, text)
      } else {
        this.log('error', text)
        result = this.finish(plan, 'failed', OtaDeviceStatus.UnknownError, text)
      }
    } finally {
      this.dispose()
    }
    return result
  }

  dispose(): void {
    if (this.disposed) return
    this.disposed = true
    this.stopFlashProgress()
    this.stopMetaStageTimer()
    if (this.removeDataCallback) {
      this.removeDataCallback()
      this.removeDataCallback = null
    }
    if (this.linkTaken) {
      try {
        this.bridge.resumeProtocol()
      } catch (error) {
        this.log('warning', errorMessage(error))
      }
    }
    const waiter = this.waiter
    this.waiter = null
    if (waiter) {
      clearTimeout(waiter.timer)
      waiter.reject(new Error(T.aborted))
    }
    this.reader.clear()
    this.inbox = []
  }

  private async upload(plan: OtaUploadPlan): Promise<OtaSessionResult> {
    if (!this.options.keyPrefix) throw new SessionEnd('failed', null, T.keyPrefixMissing)
    const packets = splitOtaPackets(plan, this.options.keyPrefix)
    this.linkTaken = true
    await this.bridge.suspendProtocol()
    if (this.disposed) throw new Error(T.aborted)
    this.removeDataCallback = this.bridge.onData((chunk) => this.receive(chunk))

    this.publish({ busy: true, totalBlocks: plan.totalBlocks, currentBlock: 0, progress: 0, message: '', remoteStatus: null })
    this.metaStageTimer = setTimeout(() => {
      this.metaStageTimer = null
      this.publish({ stage: 'preparing', busy: true, message: T.sendingMeta })
    }, this.timing.metaStageDelayMs)

    this.log('info', T.metaLog(plan.target, plan.fileSize, plan.crc))
    await this.sendWithin(buildOtaMetaFrame(plan.param), this.timing.metaReplyMs)
    const answer = await this.waitForMessage(
      (message) =>
        (message.kind === 'reply' && message.command === OtaCommand.Ota) ||
        message.kind === 'ota_meta' ||
        message.kind === 'ota_state',
      this.timing.metaReplyMs,
      T.metaTimeout,
    )
    this.stopMetaStageTimer()
    this.checkMetaAnswer(plan, answer)

    this.publish({
      stage: 'sending',
      busy: true,
      totalBlocks: plan.totalBlocks,
      currentBlock: 0,
      progress: 0,
      message: T.startSending,
    })
    for (const packet of packets) {
      const status = await this.sendPacket(packet)
      if (status === OtaDeviceStatus.None) {
        this.publish({
          stage: 'sending',
          currentBlock: packet.blockIndex,
          progress: otaPercent(packet.blockIndex, plan.totalBlocks),
          message: T.blocksSent(packet.blockIndex, plan.totalBlocks),
          remoteStatus: OtaDeviceStatus.None,
        })
        continue
      }
      this.log('info', T.statusLog(status))
      if (status === OtaDeviceStatus.WaitingFlash) return this.followFlash(plan, packet.blockIndex)
      if (status === OtaDeviceStatus.Success) {
        this.log('success', T.successStatusLog)
        return this.finish(plan, 'success', status, T.done)
      }
      return this.finishWithStatus(plan, status)
    }
    throw new SessionEnd('failed', OtaDeviceStatus.UnknownError, T.endedWithoutStatus)
  }

  private checkMetaAnswer(plan: OtaUploadPlan, answer: OtaMessage): void {
    if (answer.kind === 'reply') {
      if (answer.code !== 0) throw new SessionEnd('failed', answer.code, T.metaRefused(answer.code))
      this.log('success', T.metaWritten)
    } else if (answer.kind === 'ota_meta') {
      const sent = plan.param
      const same =
        answer.clear === sent.clear &&
        answer.len === sent.len >>> 0 &&
        answer.crc === sent.crc >>> 0 &&
        answer.key === sent.key >>> 0 &&
        answer.target === sent.target
      if (!same) {
        const unconfirmedBootloader = sent.target === 'bootloader' && answer.target !== sent.target
        throw new SessionEnd(
          'failed',
          OtaDeviceStatus.UnknownError,
          unconfirmedBootloader ? T.bootloaderUnconfirmed : T.metaMismatch,
        )
      }
      this.log('success', T.metaConfirmed(answer.target))
    } else if (answer.kind === 'ota_state') {
      if (answer.status === OtaDeviceStatus.LatestVersion) {
        throw new SessionEnd('latest_version', answer.status, otaStatusText(answer.status))
      }
      if (answer.status !== OtaDeviceStatus.None) {
        throw new SessionEnd('failed', answer.status, otaStatusText(answer.status))
      }
    }
  }

  private async sendPacket(packet: OtaPacketEntry): Promise<number> {
    const limitMs = packet.isFinal ? this.timing.finalPacketReplyMs : this.timing.packetReplyMs
    await this.sendWithin(packet.payload, limitMs)
    const answer = await this.waitForMessage((message) => message.kind === 'ota_state', limitMs, T.packetTimeout(packet.blockIndex))
    return answer.kind === 'ota_state' ? answer.status : OtaDeviceStatus.UnknownError
  }

  /**
   * A send that the link never completes (a port that stopped draining, a lost Bluetooth write)
   * would hold the upload forever, so each send gets the reply limit of its stage.
   */
  private async sendWithin(bytes: Uint8Array, limitMs: number): Promise<void> {
    let timer: ReturnType<typeof setTimeout> | undefined
    const limit = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(T.sendTimeout)), limitMs)
    })
    try {
      await Promise.race([this.bridge.sendRaw(bytes), limit])
    } finally {
      clearTimeout(timer)
    }
  }

  private finishWithStatus(plan: OtaUploadPlan, status: number): OtaSessionResult {
    if (status === OtaDeviceStatus.Success) return this.finish(plan, 'success', status, T.done)
    if (status === OtaDeviceStatus.LatestVersion) return this.finish(plan, 'latest_version', status, otaStatusText(status))
    return this.finish(plan, 'failed', status, otaStatusText(status))
  }

  /** After status 33: restart the device into its flash copy and wait for its final status. */
  private async followFlash(plan: OtaUploadPlan, acknowledgedBlock: number): Promise<OtaSessionResult> {
    this.log('info', T.restartLog)
    await this.sendWithin(OTA_RESTART_FRAME, this.timing.finalPacketReplyMs)
    const estimate = estimateFlashWait(plan.fileSize, this.timing)
    this.startFlashProgress(plan, acknowledgedBlock, estimate.waitMs, estimate.seconds)
    this.log('info', T.flashLog(estimate.sectors, estimate.estimatedSectors, this.timing.flashMsPerSector, estimate.seconds))
    this.publish({
      stage: 'waiting_flash',
      busy: true,
      totalBlocks: plan.totalBlocks,
      currentBlock: acknowledgedBlock,
      progress: 0,
      message: T.flashMessage(null, estimate.seconds),
      remoteStatus: OtaDeviceStatus.WaitingFlash,
    })

    let final: number
    try {
      final = await this.waitForFinalStatus(this.now() + estimate.waitMs + this.timing.flashGraceMs, estimate.seconds)
    } catch (error) {
      this.stopFlashProgress()
      this.log('warning', T.flashGaveUp(errorMessage(error, T.finalTimeoutShort)))
      return this.finish(plan, 'finished_without_status', OtaDeviceStatus.WaitingFlash, T.ended)
    }
    this.stopFlashProgress()
    this.log(final === OtaDeviceStatus.Success ? 'success' : 'info', T.finalStatusLog(final))
    return this.finishWithStatus(plan, final)
  }

  private async waitForFinalStatus(deadline: number, seconds: number): Promise<number> {
    for (;;) {
      const left = deadline - this.now()
      if (left <= 0) throw new Error(T.finalTimeout)
      const message = await this.waitForMessage(
        (candidate) =>
          candidate.kind === 'ota_progress' || (candidate.kind === 'ota_state' && candidate.status !== OtaDeviceStatus.None),
        left,
        T.finalTimeout,
      )
      if (message.kind === 'ota_progress') {
        const report = { current: Math.max(0, message.current), total: Math.max(1, message.total) }
        this.flashReport = report
        this.log('info', T.flashProgressLog(report.current, report.total))
        this.publish({
          stage: 'waiting_flash',
          totalBlocks: report.total,
          currentBlock: report.current,
          progress: Math.max(this.snapshot.progress, otaPercent(report.current, report.total)),
          message: T.flashMessage(report, seconds),
          remoteStatus: OtaDeviceStatus.WaitingFlash,
        })
        continue
      }
      if (message.kind === 'ota_state' && message.status !== OtaDeviceStatus.WaitingFlash) return message.status
    }
  }

  private startFlashProgress(plan: OtaUploadPlan, acknowledgedBlock: number, waitMs: number, seconds: number): void {
    this.stopFlashProgress()
    this.flashReport = null
    const started = this.now()
    const tick = () => {
      const report = this.flashReport
      const estimated = Math.round(OTA_ESTIMATE_CEILING * Math.min(1, (this.now() - started) / waitMs))
      const reached = this.snapshot.stage === 'waiting_flash' ? this.snapshot.progress : 0
      this.publish({
        stage: 'waiting_flash',
        busy: true,
        totalBlocks: report ? report.total : plan.totalBlocks,
        currentBlock: report ? report.current : acknowledgedBlock,
        progress: Math.max(reached, estimated, report ? otaPercent(report.current, report.total) : 0),
        message: T.flashMessage(report, seconds),
        remoteStatus: OtaDeviceStatus.WaitingFlash,
      })
    }
    tick()
    this.flashTimer = setInterval(tick, this.timing.flashTickMs)
  }

  private stopFlashProgress(): void {
    if (this.flashTimer !== null) clearInterval(this.flashTimer)
    this.flashTimer = null
  }

  private stopMetaStageTimer(): void {
    if (this.metaStageTimer !== null) clearTimeout(this.metaStageTimer)
    this.metaStageTimer = null
  }

  private finish(plan: OtaUploadPlan, outcome: OtaOutcome, remoteStatus: number | null, message: string): OtaSessionResult {
    this.stopFlashProgress()
    this.publish({
      stage: outcome,
      busy: false,
      progress: outcome === 'failed' ? this.snapshot.progress : 100,
      message,
      remoteStatus,
    })
    this.log(outcome === 'failed' ? 'error' : outcome === 'finished_without_status' ? 'warning' : 'success', message)
    return { outcome, remoteStatus, message, prepared: plan }
  }

  private receive(chunk: Uint8Array): void {
    if (this.disposed) return
    for (const message of this.reader.push(chunk)) this.deliver(message)
  }

  private deliver(message: OtaMessage): void {
    const waiter = this.waiter
    if (waiter && waiter.accepts(message)) {
      this.waiter = null
      clearTimeout(waiter.timer)
      waiter.resolve(message)
      return
    }
    this.inbox.push(message)
    if (this.inbox.length > OTA_INBOX_SIZE) this.inbox.shift()
  }

  private waitForMessage(accepts: (message: OtaMessage) => boolean, limitMs: number, timeoutText: string): Promise<OtaMessage> {
    if (this.disposed) return Promise.reject(new Error(T.aborted))
    const kept = this.inbox.findIndex(accepts)
    if (kept >= 0) return Promise.resolve(this.inbox.splice(kept, 1)[0]!)
    if (this.waiter) return Promise.reject(new Error(T.waitConflict))
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        if (this.waiter?.timer === timer) this.waiter = null
        reject(new Error(timeoutText))
      }, limitMs)
      this.waiter = { accepts, timer, resolve, reject }
    })
  }

  private publish(change: Partial<OtaSessionSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change }
    this.options.onStateChange?.({ ...this.snapshot })
  }

  private log(level: OtaLogLevel, text: string): void {
    const line = `[OTA] ${text}`
    if (level === 'error') $log.error(line)
    else if (level === 'warning') $log.warn(line)
    else $log.info(line)
    this.options.onLog?.(level, text)
  }
}

function errorMessage(error: unknown, fallback: string = T.sessionError): string {
  if (error instanceof Error) return error.message || fallback
  if (typeof error === 'string' && error) return error
  return fallback
}
