// The master of the point-to-point radio DTUs: it takes the serial port from the serial store as
// an exclusive session, opens it at 115200 8N1 and drives the DTU with AT command lines. One
// command is on the wire at a time (a promise chain); an epoch makes commands queued before a
// device restart, a hard failure, a link loss or a disconnect fail instead of reaching the next
// session. Plain TypeScript over a state object and injected services: the Pinia store makes the
// state reactive, tests use a plain one with fake timers.

import {
  AtProtocolError,
  buildIdentityQuery,
  buildLocalQuery,
  buildProbeCommand,
  buildRemoteGet,
  buildRemoteSend,
  maskFromNodes,
  nodesFromMask,
  parseAtLine,
  toDataHex,
  type AtEvent,
  type AtItem,
  type AtParseContext,
  type UartSetting,
} from '../at'
import { subscribeAll } from '../subscribeAll'
import type { transportApi as TransportApi } from '../transportApi'
import { DataSource, type ConnectionStatus, type TransportData } from '../transportRecords'
import { AtLineAssembler, bytesOfRecordHex } from './atLineAssembler'
import { PRIVATE_PROTOCOL_MODEL, type PrivateProtocolCandidate } from './privateProtocolCandidate'
import {
  asError,
  discoveredSlaves,
  emptyLocalConfig,
  freshSlave,
  freshSlaves,
  INIT_ATTEMPTS,
  LOG_LIMIT,
  normalizePollInterval,
  NODE_COUNT,
  PRIVATE_PROTOCOL_TIMING,
  PrivateProtocolConnectCancelledError,
  PrivateProtocolDisconnectedError,
  PrivateProtocolRestartError,
  SUPPORTED_AT_VERSION,
  timeOfDay,
  type LogDirection,
  type PrivateProtocolLocalConfig,
  type PrivateProtocolSlave,
  type PrivateProtocolState,
  type PrivateProtocolTiming,
  type PrivateProtocolTransaction,
} from './privateProtocolRecords'

export const NOT_READY = 'private protocol master is not ready'
export const NO_NODE_SELECTED = 'no slave node selected'
export const MISSING_CANDIDATE = 'missing private protocol candidate'

type ConfigEvent = Extract<AtEvent, { type: 'config' }>
type DataEvent = Extract<AtEvent, { type: 'data' }>

export interface RemoteRequestResult {
  kind: 'SEND' | 'GET'
  item?: AtItem
  requestId: string
  targetMask: string
  respondedMask: string
  missingMask: string
  txStatus: string
  configs: ConfigEvent[]
  data: DataEvent[]
  elapsedMs: number
}

export interface PrivateProtocolServices {
  api: Pick<
    typeof TransportApi,
    'cancelSerialAutoDetect' | 'connectTransport' | 'disconnectTransport' | 'sendTransportData' | 'onTransportData' | 'onTransportStatus'
  >
  serial: { acquireExclusiveSerialSession(): Promise<void>; releaseExclusiveSerialSession(): void }
  now?: () => number
  timing?: Partial<PrivateProtocolTiming>
}

interface PendingLocal {
  kind: 'local'
  command: string
  events: AtEvent[]
  timer?: ReturnType<typeof setTimeout>
  resolve: (events: AtEvent[]) => void
  reject: (error: Error) => void
}

interface PendingRemote {
  kind: 'remote'
  remoteKind: 'SEND' | 'GET'
  item?: AtItem
  command: string
  targetMask: string
  requestId: number | null
  requestIdHex: string
  stage: 'accept' | 'tx' | 'data' | 'done'
  timer?: ReturnType<typeof setTimeout>
  startedAtMs: number
  respondedMaskValue: number
  seen: Set<number>
  txStatus: string
  configs: ConfigEvent[]
  data: DataEvent[]
  resolve: (result: RemoteRequestResult) => void
  reject: (error: Error) => void
}

type Pending = PendingLocal | PendingRemote

const hex4 = (value: number) => value.toString(16).toUpperCase().padStart(4, '0')
const withoutLineEnd = (line: string) => line.replace(/\r\n$/, '')
const LOCAL_QUERIES_OF_SLAVE = ['NODE', 'UART', 'RSPTO', 'GAP'] as const
const SCAN_FOLLOW_UPS: AtItem[] = ['UART', 'RSPTO', 'GAP', 'STATUS']

export class PrivateProtocolMaster {
  readonly timing: PrivateProtocolTiming
  private pending: Pending | null = null
  private chain: Promise<void> = Promise.resolve()
  private epoch = 0
  private unsubscribe: (() => void)[] = []
  private subscribed = false
  private holdsSession = false
  private disconnecting = false
  private running: Promise<void> | null = null
  private connectRun: Promise<void> | null = null
  private connectGeneration = 0
  private pollTimer: ReturnType<typeof setTimeout> | undefined
  private pollGeneration = 0
  private reinitTimer: ReturnType<typeof setTimeout> | undefined
  private logId = 0
  private readonly assembler = new AtLineAssembler(
    (line) => this.handleLine(line),
    (message) => this.diagnostic(message),
  )

  constructor(
    readonly state: PrivateProtocolState,
    private readonly services: PrivateProtocolServices,
  ) {
    this.timing = { ...PRIVATE_PROTOCOL_TIMING, ...services.timing }
  }

  private now(): number {
    return (this.services.now ?? Date.now)()
  }

  // The log.

  private log(direction: LogDirection, line: string): void {
    const logs = this.state.logs
    logs.push({ id: ++this.logId, time: timeOfDay(this.now()), direction, line })
    if (logs.length > LOG_LIMIT) logs.splice(0, logs.length - LOG_LIMIT)
  }

  private diagnostic(line: string): void {
    this.log('diagnostic', line)
  }

  private system(line: string): void {
    this.log('system', line)
  }

  clearLogs(): void {
    this.state.logs = []
  }

  // The command chain.

  private enqueue<T>(run: () => Promise<T>): Promise<T> {
    const epoch = this.epoch
    const step = this.chain.then(() => {
      if (epoch !== this.epoch) throw new PrivateProtocolRestartError()
      if (!this.state.connected) throw new PrivateProtocolDisconnectedError()
      return run()
    })
    this.chain = step.then(
      () => {},
      () => {},
    )
    return step
  }

  /** Fails the pending command and everything queued behind it. */
  private invalidate(error: Error): void {
    this.epoch++
    const pending = this.pending
    if (pending) {
      this.release(pending)
      pending.reject(error)
    }
    this.chain = Promise.resolve()
    this.state.activeTransaction = null
  }

  private release(pending: Pending): void {
    clearTimeout(pending.timer)
    if (this.pending === pending) this.pending = null
  }

  private async sendLine(line: string): Promise<void> {
    if (!this.state.connected) throw new PrivateProtocolDisconnectedError()
    this.log('tx', withoutLineEnd(line))
    await this.services.api.sendTransportData(line, false, DataSource.Serial)
  }

  // Local commands.

  private localCommand(line: string): Promise<AtEvent[]> {
    return this.enqueue(
      () =>
        new Promise<AtEvent[]>((resolve, reject) => {
          const pending: PendingLocal = { kind: 'local', command: withoutLineEnd(line), events: [], resolve, reject }
          this.pending = pending
          this.armLocalTimer(pending)
          this.sendLine(line).catch((error) => {
            if (this.pending !== pending) return
            this.release(pending)
            reject(asError(error, 'failed to send local command'))
          })
        }),
    )
  }

  private armLocalTimer(pending: PendingLocal): void {
    clearTimeout(pending.timer)
    pending.timer = setTimeout(() => {
      if (this.pending !== pending) return
      this.release(pending)
      const message = `local response timeout: ${pending.command}`
      this.state.lastError = message
      pending.reject(new Error(message))
    }, this.timing.localReplyMs)
  }

  private takeLocalEvent(pending: PendingLocal, event: AtEvent): void {
    this.armLocalTimer(pending)
    switch (event.type) {
      case 'ok':
        this.release(pending)
        return pending.resolve(pending.events)
      case 'error':
        this.release(pending)
        return pending.reject(new Error(`ERROR:${event.error}`))
      case 'info':
      case 'status':
      case 'local':
        pending.events.push(event)
        return
      default:
        this.diagnostic(`unexpected local event: ${event.raw}`)
    }
  }

  // Remote commands.

  private remoteCommand(kind: 'SEND' | 'GET', line: string, targetMask: string, item?: AtItem): Promise<RemoteRequestResult> {
    return this.enqueue(
      () =>
        new Promise<RemoteRequestResult>((resolve, reject) => {
          const command = withoutLineEnd(line)
          const startedAtMs = this.now()
          const pending: PendingRemote = {
            kind: 'remote',
            remoteKind: kind,
            item,
            command,
            targetMask,
            requestId: null,
            requestIdHex: '',
            stage: 'accept',
            startedAtMs,
            respondedMaskValue: 0,
            seen: new Set(),
            txStatus: '',
            configs: [],
            data: [],
            resolve,
            reject,
          }
          this.pending = pending
          this.state.activeTransaction = {
            kind,
            command,
            item,
            targetMask,
            requestId: '',
            phase: 'waiting_accept',
            respondedMask: '0000',
            missingMask: targetMask,
            txStatus: '',
            startedAt: timeOfDay(startedAtMs),
            elapsedMs: null,
            retries: 0,
            error: '',
          }
          pending.timer = setTimeout(() => {
            if (this.pending === pending) this.hardFailure(pending, `remote accept timeout: ${command}`)
          }, this.timing.acceptMs)
          this.sendLine(line).catch((error) => {
            if (this.pending === pending) this.softFailure(pending, asError(error, 'failed to send remote command'))
          })
        }),
    )
  }

  private remoteContext(pending: PendingRemote): AtParseContext {
    const context: AtParseContext = {}
    if (pending.stage === 'accept') context.expectedAcceptKind = pending.remoteKind
    if (pending.requestId !== null) {
      context.remote = { kind: pending.remoteKind, requestId: pending.requestId, targetMask: pending.targetMask }
      if (pending.item) context.remote.item = pending.item
    }
    return context
  }

  private takeRemoteEvent(pending: PendingRemote, event: AtEvent): void {
    switch (event.type) {
      case 'error':
        if (pending.stage === 'accept') return this.softFailure(pending, new Error(`ERROR:${event.error}`))
        return this.diagnostic(`unexpected remote error after accept: ${event.raw}`)
      case 'accept':
        if (pending.stage !== 'accept') return this.diagnostic(`duplicate accept: ${event.raw}`)
        pending.requestId = event.requestId
        pending.requestIdHex = event.requestIdHex
        pending.stage = 'tx'
        clearTimeout(pending.timer)
        pending.timer = setTimeout(() => {
          if (this.pending === pending) this.hardFailure(pending, `remote request timeout: ${pending.requestIdHex}`)
        }, this.timing.remoteMs)
        return this.updateTransaction(pending)
      case 'tx':
        if (pending.stage !== 'tx') return this.diagnostic(`out-of-order TX: ${event.raw}`)
        pending.txStatus = event.status === 'OK' ? 'OK' : `ERROR:${event.error}`
        pending.stage = event.status === 'OK' ? 'data' : 'done'
        return this.updateTransaction(pending)
      case 'config':
      case 'data':
        if (pending.stage !== 'data') return this.diagnostic(`out-of-order payload: ${event.raw}`)
        if (pending.seen.has(event.sourceMask)) return this.diagnostic(`duplicate source ${event.sourceMaskHex}: ${event.raw}`)
        pending.seen.add(event.sourceMask)
        pending.respondedMaskValue |= event.sourceMask
        if (event.type === 'config') {
          pending.configs.push(event)
          this.applyConfig(event)
        } else {
          pending.data.push(event)
          this.applyData(event)
        }
        return this.updateTransaction(pending)
      case 'done':
        if (pending.stage !== 'data' && pending.stage !== 'done') return this.diagnostic(`out-of-order DONE: ${event.raw}`)
        return this.complete(pending)
      default:
        this.diagnostic(`unexpected remote event: ${event.raw}`)
    }
  }

  private masksOf(pending: PendingRemote) {
    const target = parseInt(pending.targetMask, 16)
    return { respondedMask: hex4(pending.respondedMaskValue), missingMask: hex4(target & ~pending.respondedMaskValue & 0xffff) }
  }

  private updateTransaction(pending: PendingRemote): void {
    const transaction = this.state.activeTransaction
    if (!transaction) return
    const phases = { accept: 'waiting_accept', tx: 'waiting_tx', data: 'waiting_data', done: 'waiting_done' } as const
    Object.assign(transaction, { requestId: pending.requestIdHex, txStatus: pending.txStatus, phase: phases[pending.stage] }, this.masksOf(pending))
  }

  private transactionOf(pending: PendingRemote): PrivateProtocolTransaction {
    return (
      this.state.activeTransaction ?? {
        kind: pending.remoteKind,
        command: pending.command,
        item: pending.item,
        targetMask: pending.targetMask,
        requestId: pending.requestIdHex,
        phase: 'waiting_accept',
        ...this.masksOf(pending),
        txStatus: pending.txStatus,
        startedAt: timeOfDay(pending.startedAtMs),
        elapsedMs: null,
        retries: 0,
        error: '',
      }
    )
  }

  private complete(pending: PendingRemote): void {
    const elapsedMs = this.now() - pending.startedAtMs
    const masks = this.masksOf(pending)
    const failed = pending.txStatus.startsWith('ERROR')
    this.state.lastTransaction = {
      ...this.transactionOf(pending),
      ...masks,
      requestId: pending.requestIdHex,
      phase: failed ? 'failed' : 'complete',
      txStatus: pending.txStatus,
      elapsedMs,
      error: failed ? pending.txStatus : '',
    }
    this.release(pending)
    this.state.activeTransaction = null
    if (!failed) this.state.lastError = ''
    pending.resolve({
      kind: pending.remoteKind,
      item: pending.item,
      requestId: pending.requestIdHex,
      targetMask: pending.targetMask,
      ...masks,
      txStatus: pending.txStatus,
      configs: pending.configs,
      data: pending.data,
      elapsedMs,
    })
  }

  private softFailure(pending: PendingRemote, error: Error): void {
    this.state.lastError = error.message
    const transaction = this.state.activeTransaction
    if (transaction) {
      this.state.lastTransaction = { ...transaction, phase: 'failed', elapsedMs: this.now() - pending.startedAtMs, error: error.message }
    }
    this.state.activeTransaction = null
    this.release(pending)
    pending.reject(error)
  }

  /** A device that never finished a request may be stuck: start over and probe it. */
  private hardFailure(pending: PendingRemote, message: string): void {
    this.softFailure(pending, new Error(message))
    this.epoch++
    this.chain = Promise.resolve()
    if (!this.state.connected) return
    this.localCommand(buildProbeCommand()).catch((error) =>
      this.diagnostic(`AT probe after timeout failed: ${asError(error).message}`),
    )
  }

  // Node slots.

  private slot(node: number): PrivateProtocolSlave | undefined {
    return this.state.slaves[node - 1]
  }

  private applyConfig(event: ConfigEvent): void {
    const slot = this.slot(event.sourceNode)
    if (!slot) return
    slot.lastRequestId = event.requestIdHex
    slot.lastSeenAt = timeOfDay(this.now())
    if (event.status !== 'OK') {
      slot.configErrors[event.item] = event.status
      slot.state = 'error'
      return
    }
    delete slot.configErrors[event.item]
    slot.state = Object.keys(slot.configErrors).length > 0 ? 'error' : 'online'
    const value = event.value
    if (!value) return
    switch (value.item) {
      case 'INFO':
        slot.group = value.group
        slot.range = value.range
        break
      case 'UART':
        slot.uart = { baud: value.baud, dataBits: value.dataBits, parity: value.parity, stopBits: value.stopBits }
        break
      case 'GROUP':
        slot.group = value.value
        break
      case 'RANGE':
        slot.range = value.value
        break
      case 'RSPTO':
        slot.responseTimeoutMs = value.value
        break
      case 'GAP':
        slot.gapMs = value.value
        break
      case 'STATUS':
        slot.status = value.value
        break
    }
  }

  private applyData(event: DataEvent): void {
    const slot = this.slot(event.sourceNode)
    if (!slot) return
    slot.state = Object.keys(slot.configErrors).length > 0 ? 'error' : 'online'
    slot.lastDataHex = event.dataHex
    slot.lastDataBytes = event.byteLength
    slot.lastRequestId = event.requestIdHex
    slot.lastSeenAt = timeOfDay(this.now())
  }

  private markFailed(result: RemoteRequestResult, item: AtItem): void {
    const txFailed = result.txStatus.startsWith('ERROR')
    const nodes = nodesFromMask(txFailed ? result.targetMask : result.missingMask)
    const reason = txFailed ? result.txStatus.replace('ERROR:', 'TX_ERROR:') : 'NO_RESPONSE'
    for (const node of nodes) {
      const slot = this.slot(node)
      if (!slot) continue
      slot.configErrors[item] = reason
      slot.state = 'error'
      slot.lastRequestId = result.requestId
    }
  }

  // Received bytes and lines.

  private takeRecord(record: TransportData): void {
    if (record.source !== DataSource.Serial || record.direction !== 'rx') return
    const bytes = bytesOfRecordHex(record.hex)
    if (!bytes) return this.diagnostic('received malformed transport HEX')
    this.assembler.push(bytes)
  }

  private handleLine(raw: string): void {
    this.log('rx', raw)
    if (raw.startsWith('+READY=')) {
      const event = this.tryParse(raw, {}, false)
      if (event?.type === 'ready') return this.deviceRestarted(event)
    }
    const pending = this.pending
    if (!pending) return this.diagnostic(`unexpected event without request: ${raw}`)
    const event = this.tryParse(raw, pending.kind === 'remote' ? this.remoteContext(pending) : {}, true)
    if (!event) return
    if (pending.kind === 'local') this.takeLocalEvent(pending, event)
    else this.takeRemoteEvent(pending, event)
  }

  private tryParse(raw: string, context: AtParseContext, report: boolean): AtEvent | null {
    try {
      return parseAtLine(raw, context)
    } catch (error) {
      if (report) {
        const code = error instanceof AtProtocolError ? error.code : 'PARSE'
        this.diagnostic(`${code}: ${asError(error).message}`)
      }
      return null
    }
  }

  private deviceRestarted(event: Extract<AtEvent, { type: 'ready' }>): void {
    this.system(`READY ${event.role} ${event.model} ${event.firmwareVersion} AT${event.atVersion}`)
    const state = this.state
    const wasIdle = state.connected && !this.running
    state.initialized = false
    state.connectionPhase = state.connected ? 'initializing' : 'disconnected'
    this.stopPolling()
    this.invalidate(new PrivateProtocolRestartError())
    if (!wasIdle) return
    clearTimeout(this.reinitTimer)
    this.reinitTimer = setTimeout(() => {
      if (this.running || !this.state.connected) return
      // initialize() keeps its failure in lastError.
      this.initialize().catch(() => {})
    }, this.timing.reinitDelayMs)
  }

  private takeStatus(status: ConnectionStatus): void {
    if (status.source !== DataSource.Serial) return
    const state = this.state
    if (status.connected) {
      state.connected = true
      return
    }
    if (this.disconnecting || !state.connected) return
    state.connected = false
    state.initialized = false
    state.connectionPhase = 'disconnected'
    this.stopPolling()
    this.invalidate(new PrivateProtocolDisconnectedError())
    state.lastError = 'serial disconnected'
    this.system('serial disconnected')
  }

  private async subscribe(): Promise<void> {
    if (this.subscribed) return
    this.subscribed = true
    const { api } = this.services
    try {
      this.unsubscribe = await subscribeAll([
        () => api.onTransportData((record) => this.takeRecord(record)),
        () => api.onTransportStatus((status) => this.takeStatus(status)),
      ])
    } catch (error) {
      this.subscribed = false
      throw error
    }
  }

  private removeSubscriptions(): void {
    for (const remove of this.unsubscribe) remove()
    this.unsubscribe = []
    this.subscribed = false
  }

  // Connection.

  connect(candidate: PrivateProtocolCandidate): Promise<void> {
    const run = this.runConnect(candidate)
    const tracked = run.finally(() => {
      if (this.connectRun === tracked) this.connectRun = null
    })
    this.connectRun = tracked
    return tracked
  }

  private async runConnect(candidate: PrivateProtocolCandidate): Promise<void> {
    const state = this.state
    if (state.connected || this.holdsSession || this.connectRun) await this.disconnect()
    const generation = this.connectGeneration
    // A disconnect or a dispose meanwhile (the user left the page) stops the connect at its next step.
    const goOn = () => {
      if (generation !== this.connectGeneration) throw new PrivateProtocolConnectCancelledError()
    }
    state.candidate = candidate
    this.resetSession()
    state.connecting = true
    state.connectionPhase = 'connecting'
    const { api, serial } = this.services
    try {
      await serial.acquireExclusiveSerialSession()
      this.holdsSession = true
      goOn()
      await api.cancelSerialAutoDetect().catch(() => {})
      goOn()
      await this.subscribe()
      goOn()
      await api.connectTransport({
        source: DataSource.Serial,
        serial: { port: candidate.port, baud: 115200, data_bits: 8, stop_bits: 1, parity_bits: 0 },
        bluetooth: null,
      })
      goOn()
      state.connected = true
      this.system(`connected ${candidate.port} 115200 8N1`)
      await this.initialize()
      goOn()
    } catch (reason) {
      if (generation !== this.connectGeneration) {
        await this.closeCancelledConnect()
        throw new PrivateProtocolConnectCancelledError()
      }
      const error = asError(reason)
      state.lastError = error.message
      state.connectionPhase = state.connected ? 'error' : 'disconnected'
      if (!state.connected) {
        await api.disconnectTransport(DataSource.Serial).catch(() => {})
        this.removeSubscriptions()
        this.releaseSession()
      }
      throw error
    } finally {
      state.connecting = false
    }
  }

  /** What a cancelled connect opened is closed again: the port, the subscriptions, the session. */
  private async closeCancelledConnect(): Promise<void> {
    const state = this.state
    state.connected = false
    state.initialized = false
    state.connectionPhase = 'disconnected'
    this.disconnecting = true
    try {
      await this.services.api.disconnectTransport(DataSource.Serial).catch(() => {})
    } finally {
      this.removeSubscriptions()
      this.assembler.clear()
      this.releaseSession()
      this.disconnecting = false
    }
  }

  async reconnect(): Promise<void> {
    const candidate = this.state.candidate
    if (!candidate) throw new Error(MISSING_CANDIDATE)
    await this.disconnect()
    await this.connect(candidate)
  }

  async disconnect(): Promise<void> {
    const state = this.state
    this.connectGeneration++
    const running = this.connectRun
    if (running) {
      // The running connect stops at its next step and closes what it opened; a command it waits
      // on fails now instead of at its time limit.
      this.invalidate(new PrivateProtocolDisconnectedError())
      await running.catch(() => {})
    }
    if (!state.connected && !this.holdsSession && !this.subscribed && !this.pending) {
      state.connectionPhase = 'disconnected'
      return
    }
    this.stopPolling()
    clearTimeout(this.reinitTimer)
    state.scanning = false
    this.disconnecting = true
    this.invalidate(new PrivateProtocolDisconnectedError())
    if (state.connected) {
      try {
        await this.services.api.disconnectTransport(DataSource.Serial)
      } catch (error) {
        this.diagnostic(`disconnect failed: ${asError(error).message}`)
      }
    }
    state.connected = false
    state.connecting = false
    state.initializing = false
    state.initialized = false
    state.connectionPhase = 'disconnected'
    this.removeSubscriptions()
    this.assembler.clear()
    this.releaseSession()
    this.disconnecting = false
    this.system('serial disconnected')
  }

  dispose(): Promise<void> {
    return this.disconnect()
  }

  private releaseSession(): void {
    if (!this.holdsSession) return
    this.holdsSession = false
    this.services.serial.releaseExclusiveSerialSession()
  }

  private resetSession(): void {
    const state = this.state
    state.identity = null
    state.localConfig = emptyLocalConfig()
    state.slaves = freshSlaves()
    state.selectedNodes = []
    state.activeTransaction = null
    state.lastTransaction = null
    state.lastScanAt = ''
    state.lastError = ''
    state.initialized = false
    this.assembler.clear()
  }

  // Initialisation.

  initialize(): Promise<void> {
    if (!this.running) this.running = this.runInitialize().finally(() => (this.running = null))
    return this.running
  }

  private async runInitialize(): Promise<void> {
    const state = this.state
    state.initializing = true
    state.initialized = false
    state.connectionPhase = 'initializing'
    state.lastError = ''
    const generation = this.connectGeneration
    try {
      for (let attempt = 1; ; attempt++) {
        try {
          await this.initializeOnce()
          break
        } catch (error) {
          if (!(error instanceof PrivateProtocolRestartError)) throw error
          // A disconnect invalidates the queue too; that is no restart to try again after.
          if (generation !== this.connectGeneration) throw new PrivateProtocolDisconnectedError()
          if (attempt >= INIT_ATTEMPTS) throw new Error('device restarted repeatedly during initialization')
        }
      }
      state.initialized = true
      state.connectionPhase = 'ready'
      this.system('private protocol initialized')
    } catch (reason) {
      const error = asError(reason)
      state.lastError = error.message
      // A link lost meanwhile has already said "disconnected"; that stays.
      state.connectionPhase = state.connected ? 'error' : 'disconnected'
      throw error
    } finally {
      state.initializing = false
    }
  }

  private async initializeOnce(): Promise<void> {
    const state = this.state
    await this.localCommand(buildProbeCommand())
    const info = (await this.localCommand(buildIdentityQuery())).find((event) => event.type === 'info')
    if (!info || info.type !== 'info') throw new Error('missing +INFO response')
    if (info.model.toUpperCase() !== PRIVATE_PROTOCOL_MODEL) throw new Error(`unexpected device model: ${info.model}`)
    if (info.atVersion !== SUPPORTED_AT_VERSION) throw new Error(`unsupported AT version: ${info.atVersion}`)
    state.identity = { role: info.role, model: info.model, firmwareVersion: info.firmwareVersion, atVersion: info.atVersion }
    state.localConfig = await this.readLocalConfig(info.role)
    if (info.role !== 'MASTER') return
    try {
      await this.runSlaveScan()
    } catch (reason) {
      // A restart during the scan restarts the whole attempt, like one during the queries.
      if (reason instanceof PrivateProtocolRestartError) throw reason
      const message = asError(reason).message
      state.lastError = message
      this.diagnostic(`initial slave scan failed: ${message}`)
    }
  }

  private async readLocalConfig(role: 'MASTER' | 'SLAVE'): Promise<PrivateProtocolLocalConfig> {
    const config = emptyLocalConfig()
    const fields = ['GROUP', 'RANGE', 'STATUS', ...(role === 'SLAVE' ? LOCAL_QUERIES_OF_SLAVE : [])] as const
    for (const field of fields) {
      const events = await this.localCommand(buildLocalQuery(field))
      if (field === 'STATUS') {
        const status = events.find((event) => event.type === 'status')
        if (!status || status.type !== 'status') throw new Error('missing +STATUS response')
        config.status = status.status
        continue
      }
      const local = events.find((event) => event.type === 'local' && event.field === field)
      if (!local || local.type !== 'local') throw new Error('missing +LOCAL response')
      if (field === 'UART') config.uart = local.value as UartSetting
      else {
        const value = local.value as number
        if (field === 'GROUP') config.group = value
        else if (field === 'RANGE') config.range = value
        else if (field === 'NODE') config.node = value
        else if (field === 'RSPTO') config.responseTimeoutMs = value
        else config.gapMs = value
      }
    }
    return config
  }

  // Scan, collection and polling.

  private requireMaster(): void {
    if (!this.state.initialized || this.state.identity?.role !== 'MASTER') throw new Error(NOT_READY)
  }

  async scanSlaves(): Promise<void> {
    this.requireMaster()
    const wasPolling = this.state.polling
    this.stopPolling()
    try {
      await this.runSlaveScan()
    } finally {
      if (wasPolling && this.state.selectedNodes.length > 0) this.startPolling()
    }
  }

  private async runSlaveScan(): Promise<void> {
    const state = this.state
    state.scanning = true
    try {
      state.slaves = state.slaves.map((slot) => ({
        ...freshSlave(slot.node),
        lastDataHex: slot.lastDataHex,
        lastDataBytes: slot.lastDataBytes,
        lastRequestId: slot.lastRequestId,
        lastSeenAt: slot.lastSeenAt,
      }))
      const info = await this.remoteCommand('GET', buildRemoteGet('FFFF', 'INFO'), 'FFFF', 'INFO')
      const found = [...new Set(info.configs.filter((event) => event.status === 'OK').map((event) => event.sourceNode))].sort(
        (a, b) => a - b,
      )
      if (info.txStatus.startsWith('ERROR')) {
        this.markFailed(info, 'INFO')
        this.diagnostic(`INFO scan downlink failed: ${info.txStatus}`)
      }
      for (const slot of state.slaves) {
        if (!found.includes(slot.node) && slot.state !== 'error') slot.state = 'missing'
      }
      state.selectedNodes = found
      if (found.length > 0) {
        const target = maskFromNodes(found)
        for (const item of SCAN_FOLLOW_UPS) {
          const result = await this.remoteCommand('GET', buildRemoteGet(target, item), target, item)
          this.markFailed(result, item)
          if (result.txStatus.startsWith('ERROR')) this.diagnostic(`${item} scan downlink failed: ${result.txStatus}`)
        }
      }
      state.lastScanAt = timeOfDay(this.now())
    } finally {
      state.scanning = false
    }
  }

  async collectOnce(): Promise<RemoteRequestResult> {
    this.requireMaster()
    const state = this.state
    const target = maskFromNodes(state.selectedNodes)
    const payload = toDataHex(state.pollPayload.replace(/\s+/g, ''))
    state.pollPayload = payload
    state.pollIntervalMs = normalizePollInterval(state.pollIntervalMs)
    return this.remoteCommand('SEND', buildRemoteSend(target, payload), target)
  }

  startPolling(): void {
    const state = this.state
    if (state.polling) return
    toDataHex(String(state.pollPayload).replace(/\s+/g, ''))
    if (state.selectedNodes.length === 0) throw new Error(NO_NODE_SELECTED)
    state.pollIntervalMs = normalizePollInterval(state.pollIntervalMs)
    state.polling = true
    this.poll(++this.pollGeneration)
  }

  private poll(generation: number): void {
    const stillPolling = () => this.state.polling && this.pollGeneration === generation
    this.collectOnce()
      .catch((reason) => {
        if (!stillPolling()) return
        const message = asError(reason).message
        this.state.lastError = message
        this.diagnostic(`poll failed: ${message}`)
        this.stopPolling()
      })
      .finally(() => {
        if (!stillPolling()) return
        this.pollTimer = setTimeout(() => {
          if (stillPolling()) this.poll(generation)
        }, normalizePollInterval(this.state.pollIntervalMs))
      })
  }

  stopPolling(): void {
    this.state.polling = false
    this.pollGeneration++
    clearTimeout(this.pollTimer)
    this.pollTimer = undefined
  }

  toggleNode(node: number): void {
    if (!Number.isInteger(node) || node < 1 || node > NODE_COUNT) return
    const selected = new Set(this.state.selectedNodes)
    if (selected.has(node)) selected.delete(node)
    else selected.add(node)
    this.state.selectedNodes = [...selected].sort((a, b) => a - b)
  }

  selectDiscoveredNodes(): void {
    this.state.selectedNodes = discoveredSlaves(this.state).map((slave) => slave.node)
  }
}
