// The heartbeat polls the device for live data while nothing else is sent, and notices when the
// device stops answering: more than ten unanswered heartbeats in a row end the session.
import { DeviceType, deviceTypeMeta } from '../params/deviceTypes'
import { isRtuType } from '../params/families'
import type { ProtocolClock, TimerHandle } from './clock'
import { Command } from './commands'
import type { ProtocolLogger } from './protocolLogger'

export const HEARTBEAT_ALLOWED_MISSES = 10
/** From this protocol version on the emergency alarm answers its heartbeat with a live packet. */
const SOS_LIVE_PACKET_VERSION = 5

/** The instruction a device type's heartbeat reads; undefined for a type the catalogue lacks. */
export function heartbeatCommandFor(deviceType: unknown, protocolVersion: number): number | undefined {
  const type = Number(deviceType)
  if (isRtuType(type) || type === DeviceType.SoundLightAlarm) return Command.DataPush
  if (type === DeviceType.Sos && protocolVersion >= SOS_LIVE_PACKET_VERSION) return Command.DataPush
  if (type === DeviceType.InfraredRect || type === DeviceType.InfraredCircle) return Command.SensorData
  const name = deviceTypeMeta(type)?.heartbeat_cmd
  if (name === undefined) return undefined
  const code = (Command as unknown as Record<string, number | undefined>)[name]
  return typeof code === 'number' ? code : undefined
}

/** One holder's claim that keeps the heartbeat stopped; only its own `release` lifts it. */
export interface HeartbeatHold {
  release(): void
}

/**
 * The repeating heartbeat timer; the first beat comes one period after the start. A channel scan
 * holds it stopped: an operation that restarts the heartbeat when it ends (a read, a save, a
 * link test, ...) leaves it stopped while the scan runs, whether it ends before or after the
 * scan's start. Each holder gets a hold of its own, so one that lets go (a start that failed)
 * cannot free the heartbeat that another (a running scan) still holds.
 */
export class HeartbeatTimer {
  private handle: TimerHandle | null = null
  private readonly holds = new Set<HeartbeatHold>()

  constructor(
    private readonly clock: ProtocolClock,
    private readonly log: ProtocolLogger,
    private readonly beat: () => void,
    public interval: number,
  ) {}

  get running(): boolean {
    return this.handle !== null
  }

  start(): void {
    if (this.handle !== null || this.held) return
    this.log.info(`启动心跳定时器，间隔: ${this.interval}ms`)
    this.handle = this.clock.setInterval(this.beat, this.interval)
  }

  stop(): void {
    if (this.handle === null) return
    this.clock.clearInterval(this.handle)
    this.handle = null
    this.log.info('停止心跳定时器')
  }

  get held(): boolean {
    return this.holds.size > 0
  }

  /**
   * Stops the timer and keeps it stopped, whoever starts it, until every hold is released. A
   * released timer stays stopped until the next start.
   */
  hold(): HeartbeatHold {
    const hold: HeartbeatHold = {
      release: () => {
        this.holds.delete(hold)
      },
    }
    this.holds.add(hold)
    this.stop()
    return hold
  }

  setInterval(ms: number): void {
    if (ms === this.interval) return
    this.interval = ms
    if (this.handle === null) return
    this.stop()
    this.start()
  }
}

/** Counts unanswered heartbeats; any answered entry starts the count again. */
export class HeartbeatMisses {
  count = 0

  constructor(
    private readonly log: ProtocolLogger,
    /** Called at the miss that ends the session, with the text to show. */
    private readonly onDeviceSilent: (text: string) => void,
  ) {}

  entryEnded(isHeartbeat: boolean, answered: boolean): void {
    if (answered) {
      if (this.count > 0) this.log.info(`心跳未回复计数已清零: ${isHeartbeat ? '心跳已收到回复' : '设备已恢复响应'}`)
      this.count = 0
      return
    }
    if (!isHeartbeat) return
    this.count += 1
    if (this.count <= HEARTBEAT_ALLOWED_MISSES) {
      this.log.warn(`心跳未收到回复 (${this.count}/${HEARTBEAT_ALLOWED_MISSES})`)
      return
    }
    const text = `连续超过 ${HEARTBEAT_ALLOWED_MISSES} 次心跳未收到回复，已停止协议`
    this.log.warn(text)
    this.onDeviceSilent(text)
  }

  /** A heartbeat counted as missed was answered after its time limit: the device is still there. */
  answeredLate(): void {
    if (this.count > 0) this.log.info('心跳未回复计数已清零: 迟到的心跳回复已收到')
    this.count = 0
  }

  reset(): void {
    this.count = 0
  }
}
