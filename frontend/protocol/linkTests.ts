// The two link tests. The LoRaWAN test has the device send a test uplink and report its signal;
// the script test has it run its enabled serial scripts once and report, slot by slot, what it
// sent and received. Only one runs at a time; each stops the heartbeat while it runs, has an
// overall time limit of its own, and gives way to any foreground operation.
import { getDtuScriptCount } from '../params/dtuCapabilities'
import { LinkTest, type LorawanLinkTest, type ScriptLinkTest, type ScriptLinkTestItem, type ScriptLinkTestReason } from '../params/linkTestRecords'
import type { Script } from '../params/interfaceRecords'
import { ScriptPort } from '../params/scriptPort'
import { sleepOn, type TimerHandle } from './clock'
import { Command, PT_STATE_BUSY } from './commands'
import type { LinkTestControl, LinkTestKind } from './engineHooks'
import { ensureLinkTest, LORAWAN_RESULT, SCRIPT_REPORT } from './handlers/linkTestResults'
import type { ProtocolManager } from './protocolManager'
import { bytesToHexText, utf8Encode } from './textBytes'

export interface LinkTestTiming {
  busyRetryDelayMs: number
  lorawanTimeoutMs: number
  lorawanReplyTimeoutMs: number
  scriptAttemptLimit: number
  scriptSendGapMs: number
  scriptGuardMs: number
  scriptMinTimeoutMs: number
  /** How long a test waits for an older queue run before it sends anyway. */
  queueIdleMs: number
  /** Pause after the pipeline reset, before the test's request. */
  settleMs: number
}

export const DEFAULT_LINK_TEST_TIMING: Readonly<LinkTestTiming> = {
  busyRetryDelayMs: 700,
  lorawanTimeoutMs: 12000,
  lorawanReplyTimeoutMs: 9000,
  scriptAttemptLimit: 2,
  scriptSendGapMs: 80,
  scriptGuardMs: 3000,
  scriptMinTimeoutMs: 12000,
  queueIdleMs: 2400,
  settleMs: 30,
}

type ActiveTest = 'lorawan' | 'script'

const LORAWAN_NAME = 'LoRaWAN链路测试'
const SCRIPT_NAME = '脚本/报文链路测试'
const KIND: Record<ActiveTest, LinkTestKind> = { lorawan: 'LoRaWAN', script: '脚本/报文' }
/** One attempt plus at most one busy retry. */
const MAX_BUSY_RETRIES = 1
const SCRIPT_TEST_EXTRA_MS = 500

/** A slot's payload as lower-case hex: its hex text, else its script text as UTF-8. */
function slotHex(slot: Script): string {
  const hex = typeof slot.hex === 'string' ? slot.hex.replace(/\s+/g, '').toLowerCase() : ''
  if (hex !== '') return hex
  return typeof slot.script === 'string' ? bytesToHexText(utf8Encode(slot.script)) : ''
}

const isFinished = (item: ScriptLinkTestItem | undefined) => item?.status === 'success' || item?.status === 'failed'

export class LinkTests implements LinkTestControl {
  active: ActiveTest | null = null
  private lorawanTimer: TimerHandle | null = null
  private scriptTimer: TimerHandle | null = null
  /** The enabled slots of the running (or last) script test. */
  private scriptSlots: number[] = []
  /** Tells apart the runs, so a run that ended late never marks a newer one done. */
  private run = 0
  readonly timing: LinkTestTiming

  constructor(
    private readonly engine: ProtocolManager,
    timing: Partial<LinkTestTiming> = {},
  ) {
    this.timing = { ...DEFAULT_LINK_TEST_TIMING, ...timing }
  }

  activeTestKind(): LinkTestKind | null {
    return this.active === null ? null : KIND[this.active]
  }

  isAnyLinkTestActive(): boolean {
    return this.active !== null
  }

  stop(canceled: boolean): void {
    this.clearTimers()
    if (canceled && this.active === 'lorawan') this.updateLorawan({ status: 'canceled', updated_at: this.now() })
    if (canceled && this.active === 'script') this.updateScript({ status: 'canceled', updated_at: this.now() })
    this.active = null
  }

  reset(): void {
    this.clearTimers()
    this.active = null
    this.engine.protocol_param.link_test = new LinkTest()
    this.engine.notifyParamChange()
  }

  scriptTestFinished(): boolean {
    const items = this.engine.protocol_param.link_test?.script?.items ?? []
    return this.scriptSlots.length > 0 && this.scriptSlots.every((slot) => isFinished(items[slot]))
  }

  onScriptTestReport(): void {
    if (this.active !== 'script' || !this.scriptTestFinished()) return
    this.clearScriptTimer()
    const items = this.engine.protocol_param.link_test.script.items
    const failed = this.scriptSlots.some((slot) => items[slot]?.status === 'failed')
    this.updateScript({ status: failed ? 'failed' : 'success', updated_at: this.now() })
  }

  async lorawan(busyRetries = MAX_BUSY_RETRIES): Promise<boolean> {
    const { engine } = this
    if (this.active !== null) {
      engine.log.warn('已有链路测试正在执行，忽略本次 LoRaWAN 链路测试')
      return false
    }
    const run = this.begin('lorawan')
    const heartbeatWasRunning = engine.heartbeat.running
    const lifecycle = engine.heartbeat_lifecycle_version
    engine.stop_heartbeat()
    try {
      await this.prepareQueue(LORAWAN_NAME)
      this.updateLorawan({ status: 'testing', rssi: 0, snr: 0, sf: 0, updated_at: this.now() })
      const limit = this.timing.lorawanTimeoutMs
      this.lorawanTimer = engine.clock.setTimeout(() => {
        this.lorawanTimer = null
        if (this.active !== 'lorawan') return
        engine.log.warn(`LoRaWAN链路测试本地超时: ${limit}ms`)
        this.updateLorawan({ status: 'failed', updated_at: this.now() })
        engine.clear_pipeline()
      }, limit)

      const retries = Math.min(MAX_BUSY_RETRIES, Math.max(0, Math.trunc(Number(busyRetries) || 0)))
      for (let attempt = 0; attempt <= retries; attempt += 1) {
        engine.replyErrors.last_reply_error = null
        engine.push_command({
          buff: engine.build_frame(Command.Test, [LORAWAN_RESULT]),
          sent_command: [Command.Test],
          description: [LORAWAN_NAME],
          timeout_ms: this.timing.lorawanReplyTimeoutMs,
          max_retries: 0,
          reply_matcher: { kind: 'lorawan-link-test', cmd: Command.Test },
        })
        const answered = await engine.process_queue({ silent: true })
        if (this.active !== 'lorawan' || this.run !== run) {
          engine.log.info('LoRaWAN链路测试已被前台操作取消')
          return false
        }
        if (answered) return true
        if (!engine.is_reply_error(Command.Test, PT_STATE_BUSY) || attempt === retries) break
        engine.log.warn(`LoRaWAN链路测试忙，${this.timing.busyRetryDelayMs}ms 后重试 (${attempt + 1}/${retries})`)
        await sleepOn(engine.clock, this.timing.busyRetryDelayMs)
      }
      this.updateLorawan({ status: 'failed', updated_at: this.now() })
      return false
    } finally {
      this.end(run, heartbeatWasRunning && engine.heartbeat_lifecycle_version === lifecycle)
    }
  }

  async script(): Promise<boolean> {
    const { engine } = this
    if (this.active !== null) {
      engine.log.warn('已有链路测试正在执行，忽略本次脚本/报文链路测试')
      return false
    }
    const run = this.begin('script')
    const heartbeatWasRunning = engine.heartbeat.running
    const lifecycle = engine.heartbeat_lifecycle_version
    engine.stop_heartbeat()
    try {
      await this.prepareQueue(SCRIPT_NAME)
      const param = engine.protocol_param
      const slots = param.script ?? []
      const count = getDtuScriptCount(param.info.dev_type)
      this.scriptSlots = slots
        .map((slot, index) => ({ slot, index }))
        .filter(({ slot, index }) => index > 0 && index < count && slot?.is_open && (slot.port ?? ScriptPort.RS485) !== ScriptPort.LORA)
        .map(({ index }) => index)
      const limit = this.scriptTimeLimit(this.scriptSlots.length, param.uart?.wait_delay)

      const now = this.now()
      const length = this.scriptSlots.length > 0 ? Math.max(...this.scriptSlots) + 1 : 0
      const items: ScriptLinkTestItem[] = Array.from({ length }, (_, index) => {
        const slot = slots[index]
        if (slot === undefined || !this.scriptSlots.includes(index)) {
          return { recv: '', send: '', reason: '', port: ScriptPort.RS485, status: 'idle', visible: false, updated_at: 0 }
        }
        return { recv: '', send: slotHex(slot), reason: '', port: slot.port ?? ScriptPort.RS485, status: 'idle', visible: false, updated_at: now }
      })
      this.updateScript({ status: 'testing', updated_at: now, items })
      this.scriptTimer = engine.clock.setTimeout(() => {
        this.scriptTimer = null
        this.endScript('no_response', false)
        engine.clear_pipeline()
      }, limit)

      engine.replyErrors.last_reply_error = null
      engine.push_command({
        buff: engine.build_frame(Command.Test, [SCRIPT_REPORT]),
        sent_command: [Command.Test],
        description: [SCRIPT_NAME],
        timeout_ms: limit,
        max_retries: 0,
        reply_matcher: { kind: 'script-link-test', cmd: Command.Test },
      })
      const answered = await engine.process_queue({ silent: true })
      if (this.active !== 'script' || this.run !== run) {
        engine.log.info('脚本/报文链路测试已被前台操作取消')
        return false
      }
      if (answered) return engine.protocol_param.link_test.script.status === 'success'
      this.clearScriptTimer()
      if (engine.is_reply_error(Command.Test, PT_STATE_BUSY)) {
        engine.log.warn('脚本/报文链路测试终端忙，当前测试命令未执行')
        this.endScript('busy', true)
      } else if (engine.last_reply_error?.command === Command.Test) {
        this.endScript('not_executed', true)
      } else {
        this.endScript('no_response', false)
      }
      return false
    } finally {
      this.end(run, heartbeatWasRunning && engine.heartbeat_lifecycle_version === lifecycle)
    }
  }

  /** N enabled slots, each tried twice with the serial wait and the send gap, plus a guard. */
  scriptTimeLimit(enabledSlots: number, waitDelay: unknown): number {
    const { scriptAttemptLimit, scriptSendGapMs, scriptGuardMs, scriptMinTimeoutMs } = this.timing
    const slots = Math.max(1, enabledSlots)
    const wait = Math.max(0, Number(waitDelay) || 0)
    return Math.max(scriptMinTimeoutMs, Math.ceil(slots * (scriptAttemptLimit * (wait + scriptSendGapMs) + SCRIPT_TEST_EXTRA_MS) + scriptGuardMs))
  }

  /** Ends a script test that did not complete: every unfinished slot fails with the reason. */
  private endScript(reason: ScriptLinkTestReason, forced: boolean): void {
    const test = ensureLinkTest(this.engine.protocol_param).script
    const items = test.items
    const slots = this.scriptSlots.length > 0 ? this.scriptSlots : items.map((_, index) => index).slice(1)
    const now = this.now()
    for (const slot of slots) {
      const item = items[slot]
      if (item === undefined || item.status === 'success') continue
      if (item.status !== 'failed' || forced) item.reason = reason
      item.status = 'failed'
      item.visible = true
      item.updated_at = now
    }
    const counted = slots.map((slot) => items[slot]).filter((item): item is ScriptLinkTestItem => !!item && (item.visible || !!item.send || !!item.recv))
    const success = counted.length > 0 && counted.every((item) => item.status === 'success')
    this.updateScript({ status: success ? 'success' : 'failed', updated_at: now })
  }

  private begin(test: ActiveTest): number {
    this.active = test
    this.run += 1
    return this.run
  }

  /** A session terminated meanwhile (lost link, silent device) gets no heartbeat back. */
  private end(run: number, restartHeartbeat: boolean): void {
    if (this.run === run) {
      this.clearTimers()
      this.active = null
    }
    if (restartHeartbeat) this.engine.start_heartbeat()
  }

  private async prepareQueue(name: string): Promise<void> {
    const { engine } = this
    engine.clear_pipeline()
    if (!(await engine.wait_for_idle(this.timing.queueIdleMs))) engine.log.warn(`${name}等待旧队列结束超时，继续尝试发送测试命令`)
    await sleepOn(engine.clock, this.timing.settleMs)
  }

  private clearScriptTimer(): void {
    if (this.scriptTimer !== null) this.engine.clock.clearTimeout(this.scriptTimer)
    this.scriptTimer = null
  }

  private clearTimers(): void {
    if (this.lorawanTimer !== null) this.engine.clock.clearTimeout(this.lorawanTimer)
    this.lorawanTimer = null
    this.clearScriptTimer()
  }

  private now(): number {
    return this.engine.clock.now()
  }

  private updateLorawan(values: Partial<LorawanLinkTest>): void {
    const record = ensureLinkTest(this.engine.protocol_param).lorawan
    Object.assign(record, values)
    record.status ||= 'idle'
    this.engine.notifyParamChange()
  }

  private updateScript(values: Partial<ScriptLinkTest>): void {
    const record = ensureLinkTest(this.engine.protocol_param).script
    Object.assign(record, values)
    record.status ||= 'idle'
    this.engine.notifyParamChange()
  }
}
