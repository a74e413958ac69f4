// The protocol engine of one device session: frames out through the device transport, frames in
// from it, one command queue, the reply matching, the heartbeat and the session operations.
// It reports outcomes as values and logs the reasons; everything runs on the page's one event
// thread, so nothing here is locked.
import type { ConfigChange } from '../params/collectChanges'
import { ProtocolParam } from '../params/protocolParam'
import { parseProtocolConfigVersion } from '../params/protocolVersion'
import { sensorChannelCount } from '../params/sensorChannelKeys'
import { errorText } from '../shell/utils/errorText'
import { build_batch_frame, build_mixed_frames, estimateCommandReplyBytes, type OutgoingFrame } from './batching'
import {
  ChannelScan,
  channelScanQuery,
  DEFAULT_CHANNEL_SCAN_TIMING,
  type ChannelScanRange,
  type ChannelScanTiming,
} from './channelScan'
import { systemClock, type ProtocolClock } from './clock'
import {
  CommandQueue,
  type PendingCommand,
  type PendingCommandInput,
  type QueueProgress,
  type QueueRunOptions,
} from './commandQueue'
import { TransportState, type DeviceTransport } from './deviceTransport'
import {
  decodeChannelScanReport,
  decodeLifecycleStats,
  decodeLorawanTxNotify,
  type ChannelScanReport,
  type LifecycleStats,
  type LorawanTxNotifyReport,
} from './deviceReports'
import { DeviceReportListeners, type LinkTestControl } from './engineHooks'
import { FrameAnswers, type TakenListener } from './replies/expectedAnswers'
import { readData, readIdentity } from './configRead'
import { buildSaveDataCommands, lastSaveErrorMessage, saveData } from './configSave'
import { build_frame } from './frameCodec'
import { FrameReassembler } from './frameReassembler'
import { applyChannelBurst, process_batch_packet, process_packet } from './frameReceiver'
import './handlers'
import { HeartbeatMisses, HeartbeatTimer, heartbeatCommandFor } from './heartbeat'
import { DEFAULT_LIFECYCLE_TIMING, lifecycleStatistics, type LifecycleTiming } from './lifecycleCounters'
import { LinkTests, type LinkTestTiming } from './linkTests'
import { runPostReadStartupSequence, type PostReadStartupResult } from './postReadStartup'
import { consoleProtocolLogger, type ProtocolLogger } from './protocolLogger'
import { DEFAULT_PROTOCOL_TIMING, type ProtocolTiming } from './protocolTiming'
import { RecentExpectedCommands } from './recentCommands'
import { type CommandData, DeviceState, type ReplyError } from './records'
import { AnswerRouting } from './replies/answerRouting'
import { ReplyErrorLog } from './replyErrors'
import { DEFAULT_RELAY_CONTROL_TIMING, rtuRelayControl, type RelayControlTiming } from './relayControl'
import * as session from './sessionOperations'
import { frameFollowMs, getCommonTimeoutMs, getSensorRealtimeTimeoutMs, type TimeoutKind } from './timeLimits'

/** Catalog lookup: a result equal to the key counts as missing. */
export type Translate = (key: string, values?: Record<string, unknown>) => string

/** The notices the engine shows. */
export interface ProtocolNotify {
  warning(text: string, timeout?: number): void
}

export interface ProtocolManagerOptions {
  clock?: ProtocolClock
  timing?: Partial<ProtocolTiming>
  linkTestTiming?: Partial<LinkTestTiming>
  channelScanTiming?: Partial<ChannelScanTiming>
  lifecycleTiming?: Partial<LifecycleTiming>
  relayControlTiming?: Partial<RelayControlTiming>
}

export class ProtocolManager {
  readonly transport: DeviceTransport
  readonly log: ProtocolLogger
  readonly translate?: Translate
  readonly notify?: ProtocolNotify
  readonly clock: ProtocolClock
  readonly timing: ProtocolTiming

  protocol_param = new ProtocolParam()
  device_state = new DeviceState()
  readonly queue: CommandQueue
  readonly replyErrors = new ReplyErrorLog()
  readonly recent_expected_cmds: RecentExpectedCommands
  private reassembler: FrameReassembler
  /** Where each received answer goes, and whether it ends the wait of the entry in flight. */
  readonly replies: AnswerRouting
  readonly heartbeat: HeartbeatTimer
  readonly heartbeatMisses: HeartbeatMisses
  /** Advanced by `terminate`: a startup sequence then no longer restarts the heartbeat. */
  heartbeat_lifecycle_version = 0
  /** Advanced by every foreground operation: a post-read startup sequence then stops. */
  post_read_startup_version = 0
  /**
   * The startup sequence that holds the heartbeat stopped and will start it again: its number and
   * the heartbeat lifecycle it began in; null when none does.
   */
  startupHeartbeatHold: { version: number; lifecycle: number } | null = null
  incomingSuspended = false
  progress_callback: ((progress: QueueProgress) => void) | null = null
  /** What the queue's foreground operations and `terminate` stop. */
  linkTests: LinkTestControl | null = null
  readonly linkTestRunner: LinkTests
  readonly reportListeners: DeviceReportListeners
  /** The counters of the last lifecycle read; null until one is answered. */
  last_lifecycle_stats: LifecycleStats | null = null
  private readonly channelScanTiming: ChannelScanTiming
  /** The start in flight and the heartbeat hold of the running scan. */
  readonly channelScan: ChannelScan
  private readonly lifecycleTiming: LifecycleTiming
  private readonly relayControlTiming: RelayControlTiming

  constructor(
    transport: DeviceTransport,
    logger?: ProtocolLogger | null,
    translate?: Translate | null,
    notify?: ProtocolNotify | null,
    options: ProtocolManagerOptions = {},
  ) {
    this.transport = transport
    this.log = logger ?? consoleProtocolLogger
    this.translate = translate ?? undefined
    this.notify = notify ?? undefined
    this.clock = options.clock ?? systemClock
    this.timing = { ...DEFAULT_PROTOCOL_TIMING, ...options.timing }
    this.recent_expected_cmds = new RecentExpectedCommands(() => this.clock.now())
    this.reassembler = new FrameReassembler(() => this.log.warn('缓冲区溢出，重置'))
    this.reportListeners = new DeviceReportListeners((text) => this.log.warn(text))
    this.reportListeners.on('lifecycle counters', (data) => (this.last_lifecycle_stats = decodeLifecycleStats(data) ?? null))
    this.linkTestRunner = new LinkTests(this, options.linkTestTiming)
    this.linkTests = this.linkTestRunner
    this.channelScanTiming = { ...DEFAULT_CHANNEL_SCAN_TIMING, ...options.channelScanTiming }
    this.channelScan = new ChannelScan(this, this.channelScanTiming)
    this.on_channel_scan_report((report) => this.channelScan.take(report))
    this.lifecycleTiming = { ...DEFAULT_LIFECYCLE_TIMING, ...options.lifecycleTiming }
    this.relayControlTiming = { ...DEFAULT_RELAY_CONTROL_TIMING, ...options.relayControlTiming }
    this.queue = new CommandQueue({
      clock: this.clock,
      timing: this.timing,
      log: this.log,
      send: (bytes) => this.transport.send(Uint8Array.from(bytes)),
      publishBusy: (busy) => this.notifyStateChange({ is_busy: busy }),
      emitProgress: (progress) => this.emit_progress(progress),
      entryEnded: (entry, answered) => {
        this.recent_expected_cmds.remember(entry.sent_command)
        // An answer that came but could not be placed is no miss: the device is there.
        const heard = !answered && entry.heard === true
        this.heartbeatMisses.entryEnded(entry.is_heartbeat === true, answered || heard)
        // The page counts the device online while its tree keeps arriving; nothing in it changed.
        if (heard && entry.is_heartbeat) this.notifyParamChange()
      },
      probeTimeoutMs: (frame) => this.getCommonTimeoutMs(frame, 'identity'),
      answerInProgress: () => this.reassembler.length > 0 || this.replies.channelBursts.gatheringAwaitedAnswer(),
    })
    this.replies = new AnswerRouting({
      clock: this.clock,
      log: this.log,
      queue: this.queue,
      recent: this.recent_expected_cmds,
      recordReplyError: (command, code) => this.recordReplyError(command, code),
      scriptLinkTestFinished: () => this.linkTests?.scriptTestFinished() ?? false,
      burstBoundMs: (frameBytes) => this.timing.channelBurstSettleMs + frameFollowMs(frameBytes, this.transport),
      awaitedBurstBoundMs: (frameBytes) => this.timing.channelAnswerPauseMs + frameFollowMs(frameBytes, this.transport),
      applyChannelBurst: (frames) => applyChannelBurst(this, frames),
      heartbeatAnsweredLate: () => this.heartbeatMisses.answeredLate(),
    })
    this.heartbeat = new HeartbeatTimer(this.clock, this.log, () => void this.send_heartbeat(), this.timing.initialHeartbeatMs)
    this.heartbeatMisses = new HeartbeatMisses(this.log, (text) => {
      this.notify?.warning(text, this.timing.heartbeatStopNoticeMs)
      this.terminate()
    })
    transport.on_data_received((chunk) => {
      if (!this.incomingSuspended) this.push_recv_data(chunk)
    })
    transport.on_state_change?.((state) => {
      if (state === TransportState.DISCONNECTED) session.onLinkLost(this)
    })
  }

  get protocolParam(): ProtocolParam {
    return this.protocol_param
  }

  // The queue's state under the names the engine's operations use.
  get pending_queue(): PendingCommand[] {
    return this.queue.pending_queue
  }
  get current_pending(): PendingCommand | null {
    return this.queue.current_pending
  }
  get is_processing(): boolean {
    return this.queue.is_processing
  }
  get last_reply_error(): ReplyError | null {
    return this.replyErrors.last_reply_error
  }
  get last_reply_errors(): ReplyError[] {
    return this.replyErrors.last_reply_errors
  }
  get last_save_command_labels(): Map<number, string> {
    return this.replyErrors.last_save_command_labels
  }
  get heart_timer_interval(): number {
    return this.heartbeat.interval
  }
  get heartbeat_miss_count(): number {
    return this.heartbeatMisses.count
  }

  // Frames out.
  build_frame(instruction: number, data?: ArrayLike<unknown>): number[] {
    return build_frame(instruction, data)
  }

  build_batch_frame(commands: readonly CommandData[]): OutgoingFrame[] {
    return build_batch_frame(commands)
  }

  build_mixed_frames(commands: readonly CommandData[]): OutgoingFrame[] {
    return build_mixed_frames(commands)
  }

  estimateCommandReplyBytes(commands: readonly CommandData[]): number {
    return estimateCommandReplyBytes(commands)
  }

  /** What the commands of one frame expect back, with the channels of the device's type. */
  frameAnswers(commands: readonly CommandData[], onTaken?: TakenListener): FrameAnswers {
    return new FrameAnswers(commands, sensorChannelCount(this.protocol_param.info.dev_type), onTaken)
  }

  getCommonTimeoutMs(frame: OutgoingFrame, kind: TimeoutKind): number {
    return getCommonTimeoutMs(frame, kind, this.transport)
  }

  getSensorRealtimeTimeoutMs(): number {
    return getSensorRealtimeTimeoutMs(this.protocol_param.uart)
  }

  // The queue.
  push_command(entry: PendingCommandInput): PendingCommand {
    return this.queue.push_command(entry)
  }

  process_queue(options?: QueueRunOptions): Promise<boolean> {
    return this.queue.process_queue(options)
  }

  wait_for_response(ms: number): Promise<boolean> {
    return this.queue.wait_for_response(ms)
  }

  resume_response(answered: boolean): void {
    this.queue.resume_response(answered)
  }

  wait_for_idle(ms?: number): Promise<boolean> {
    return this.queue.wait_for_idle(ms)
  }

  /** The pipeline reset: queue, entry in flight, receive buffer, per-channel answers being gathered and reply errors. */
  clear_pipeline(): void {
    this.queue.clear()
    this.reassembler.reset()
    this.replies.channelBursts.clear()
    this.replyErrors.clear()
  }

  suspendHeartbeatForForegroundOp(ms?: number, cancelStartup?: boolean): Promise<boolean> {
    return session.suspendHeartbeatForForegroundOp(this, ms, cancelStartup)
  }

  recordReplyError(command: number, code: number): void {
    this.replyErrors.record(command, code, this.queue.current_pending)
  }

  is_reply_error(command: number, code: number): boolean {
    return this.replyErrors.is_reply_error(command, code)
  }

  set_progress_callback(callback: ((progress: QueueProgress) => void) | null | undefined): void {
    this.progress_callback = callback ?? null
  }

  emit_progress(progress: QueueProgress): void {
    if (this.progress_callback === null) return
    try {
      this.progress_callback(progress)
    } catch (error) {
      this.log.warn(`progress callback error: ${errorText(error)}`)
    }
  }

  // Publication.
  notifyStateChange(partial: Partial<DeviceState>): void {
    Object.assign(this.device_state, partial)
    this.publish(() => this.transport.updata_state(this.device_state))
  }

  notifyParamChange(): void {
    this.publish(() => this.transport.updata_param(this.protocol_param))
  }

  private publish(hand: () => Promise<void> | void): void {
    try {
      Promise.resolve(hand()).catch((error: unknown) => this.log.warn(`publish failed: ${errorText(error)}`))
    } catch (error) {
      this.log.warn(`publish failed: ${errorText(error)}`)
    }
  }

  // Frames in.
  push_recv_data(chunk: ArrayLike<number>): void {
    if (chunk.length === 0) return
    this.queue.bytesArrived()
    this.reassembler.push(chunk, (frame) => this.process_packet(frame))
    // The start of a frame is held and its rest is on the way.
    if (this.reassembler.length > 0) this.replies.channelBursts.bytesArriving(this.reassembler.holdsFrameEnd())
  }

  extract_packet(): number[] | undefined {
    return this.reassembler.extract()
  }

  process_packet(frame: number[]): void {
    process_packet(this, frame)
  }

  process_batch_packet(data: number[]): boolean {
    return process_batch_packet(this, data)
  }

  // Session.
  wake_up(): Promise<boolean> {
    return session.wakeUp(this)
  }

  set_heartbeat_interval(ms: number): void {
    this.heartbeat.setInterval(ms)
  }

  start_heartbeat(): void {
    this.heartbeat.start()
  }

  stop_heartbeat(): void {
    this.heartbeat.stop()
  }

  send_heartbeat(): Promise<boolean> {
    return session.sendHeartbeat(this)
  }

  getProtocolConfigVersion(): number {
    return parseProtocolConfigVersion(this.protocol_param.info.version.protocol)
  }

  getHeartbeatCommand(deviceType: unknown): number | undefined {
    return heartbeatCommandFor(deviceType, this.getProtocolConfigVersion())
  }

  refresh_realtime_data_once(fromStartup = false): Promise<boolean> {
    return session.refreshRealtimeDataOnce(this, fromStartup)
  }

  restart(): Promise<boolean> {
    return session.sendReset(this, session.RESET_MODES.restart)
  }

  reset(): Promise<boolean> {
    return session.sendReset(this, session.RESET_MODES.factoryReset)
  }

  terminate(): void {
    session.terminate(this)
  }

  // The whole configuration.
  read_identity(): Promise<boolean> {
    return readIdentity(this)
  }

  read_data(): Promise<boolean> {
    return readData(this)
  }

  /** Throws, before anything is sent, when a change cannot be built into its payload. */
  save_data(changes: readonly ConfigChange[], edited?: ProtocolParam | null): Promise<boolean> {
    return saveData(this, changes, edited)
  }

  /** The frames a save would send, as upper-case hex with blanks. */
  build_save_data_commands(changes: readonly ConfigChange[], edited?: ProtocolParam | null): string[] {
    return buildSaveDataCommands(this, changes, edited)
  }

  get_last_save_error_message(): string | undefined {
    return lastSaveErrorMessage(this)
  }

  // Link tests and device functions.
  lorawan_link_test(busyRetries = 1): Promise<boolean> {
    return this.linkTestRunner.lorawan(busyRetries)
  }

  script_link_test(): Promise<boolean> {
    return this.linkTestRunner.script()
  }

  reset_link_test(): void {
    this.linkTestRunner.reset()
  }

  isAnyLinkTestActive(): boolean {
    return this.linkTestRunner.isAnyLinkTestActive()
  }

  channel_scan_start(range?: ChannelScanRange): Promise<boolean> {
    return this.channelScan.start(range)
  }

  channel_scan_stop(): Promise<boolean> {
    return this.channelScan.stop()
  }

  channel_scan_query(): Promise<boolean> {
    return channelScanQuery(this, this.channelScanTiming)
  }

  /** Returns the function that removes the listener. */
  on_channel_scan_report(listener: (report: ChannelScanReport) => void): () => void {
    return this.reportListeners.on('channel scan', (data) => {
      const report = decodeChannelScanReport(data)
      if (report !== undefined) listener(report)
    })
  }

  /** Returns the function that removes the listener. */
  on_lorawan_tx_notify(listener: (report: LorawanTxNotifyReport) => void): () => void {
    return this.reportListeners.on('lorawan tx notify', (data) => {
      const report = decodeLorawanTxNotify(data, this.clock.now())
      if (report !== undefined) listener(report)
    })
  }

  lifecycle_statistics(clear = false): Promise<LifecycleStats | null> {
    return lifecycleStatistics(this, clear, this.lifecycleTiming)
  }

  /** Resolves true, or fails with the device's reason. */
  rtu_relay_control(channel: number, state: number): Promise<true> {
    return rtuRelayControl(this, channel, state, this.relayControlTiming)
  }

  run_post_read_startup_sequence(): Promise<PostReadStartupResult> {
    return runPostReadStartupSequence(this)
  }

  suspendIncomingFrames(): void {
    this.incomingSuspended = true
    this.clear_pipeline()
  }

  resumeIncomingFrames(): void {
    this.incomingSuspended = false
  }
}

