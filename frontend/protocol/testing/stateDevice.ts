// A device for fault runs that holds real state and answers as a device does: configuration
// values per instruction and port or slot, a live reading per sensor channel, the lifecycle
// counters and whether it scans. Every value it ever held is remembered per field, so a check can
// tell a stale value on its own channel (allowed) from another channel's value (never allowed).
// Values never repeat within a device's life, also not across channels, slots and ports.
//
// It parses requests and builds answers by hand (deviceFrame), apart from the engine's codec, and
// its reply layouts are written out here, so a mistake on the engine's side does not cancel out.
// Its data bytes never hold the frame markers CE, DE, EC or ED: the run looks at reply faults, not
// at the framing of a protocol without escapes.
//
// Some sensors answer a `Batch` of several per-channel reads channel by channel (every record of
// channel 0, then of channel 1, ...) instead of instruction by instruction: the records carry
// their instruction, and a record's channel is its count among its instruction's records.
import { DeviceType } from '../../params/deviceTypes'
import { LorawanRegion } from '../../params/regions'
import { CHANNEL_SCAN_COMMAND, Command, DEVICE_MODEL_COMMAND, LORAWAN_TX_NOTIFY_COMMAND } from '../commands'
import type { SeededRandom } from './seededRandom'
import { deviceFrame } from './scriptedDevice'

export interface DeviceKind {
  name: string
  type: DeviceType
  /** Sensor channels, in the order the device reports them; 0 for a DTU. */
  channels: number
  ports: number
  /** Script slots, slot 0 (the heartbeat packet) included; 0 for a sensor. */
  slots: number
}

export const DEVICE_KINDS: readonly DeviceKind[] = [
  { name: 'temperature-humidity sensor', type: DeviceType.Sht3x, channels: 2, ports: 0, slots: 0 },
  { name: 'PM2.5/PM10 sensor', type: DeviceType.Pm2510, channels: 4, ports: 0, slots: 0 },
  { name: 'one-probe temperature sensor', type: DeviceType.Ds18b20, channels: 1, ports: 0, slots: 0 },
  { name: 'DTU', type: DeviceType.Dtu, channels: 0, ports: 2, slots: 17 },
]

export type FieldValue = number | string

/** The members of a sensor channel's settings that each per-channel instruction carries. */
export const CHANNEL_MEMBERS: Readonly<Record<number, readonly string[]>> = {
  [Command.UpDown]: ['up', 'down'],
  [Command.Liner]: ['k', 'b'],
  [Command.Bias]: ['vtp'],
}

export const PORT_MEMBERS: Readonly<Record<number, string>> = {
  [Command.Baud]: 'baud',
  [Command.DataBit]: 'data',
  [Command.StopBit]: 'stop',
  [Command.ParityBit]: 'parity',
}

/** The lifecycle counters in the order and width the device sends them: 40 bytes. */
export const COUNTER_LAYOUT: readonly (readonly [string, 2 | 4])[] = [
  ['txCount', 4], ['txTimeoutCount', 4], ['rxCount', 4], ['joinAttemptCount', 4], ['joinSuccessCount', 4],
  ['activeTimeS', 4], ['lowPowerTimeS', 4], ['hardwareResetCount', 2], ['softwareResetCount', 2],
  ['watchdogResetCount', 2], ['factoryResetCount', 2], ['clearCount', 2], ['reserved', 2],
]

const MARKERS = new Set([0xce, 0xde, 0xec, 0xed])
const BUSY = 20
const DEVICE_TYPE_MISMATCH = 21
const SCAN = { start: 1, stop: 2, query: 3 } as const

const be = (value: number, width: number) => Array.from({ length: width }, (_, i) => Math.floor(value / 256 ** (width - 1 - i)) % 256)
function f32(value: number): number[] {
  const view = new DataView(new ArrayBuffer(4))
  view.setFloat32(0, value, false)
  return [0, 1, 2, 3].map((i) => view.getUint8(i))
}
const readF32 = (data: readonly number[], at: number) => new DataView(Uint8Array.from(data.slice(at, at + 4)).buffer).getFloat32(0, false)
const readBe = (data: readonly number[], at: number, width: number) => data.slice(at, at + width).reduce((value, byte) => value * 256 + byte, 0)
const clean = (bytes: readonly number[]) => bytes.every((byte) => !MARKERS.has(byte))
const ascii = (text: string) => Array.from(text, (char) => char.charCodeAt(0))

/** Values that only grow, so that none repeats, and whose bytes hold no frame marker. */
export class FreshValues {
  private readonly last = new Map<string, number>()

  constructor(private readonly random: SeededRandom) {}

  /** The next value of the pool, encoded as `encode` says; throws when the pool is used up. */
  next(pool: string, from: number, to: number, encode: (value: number) => number[]): number {
    for (let value = Math.max(from, (this.last.get(pool) ?? from - 1) + this.random.int(1, 3)); value <= to; value += 1) {
      if (!clean(encode(value))) continue
      this.last.set(pool, value)
      return value
    }
    throw new Error(`the values of ${pool} are used up`)
  }

  float(): number {
    return this.next('float', 1000, 1 << 23, f32)
  }

  byte(pool: string): number {
    return this.next(pool, 16, 255, (value) => [value])
  }

  u16(pool: string, from: number, to: number): number {
    return this.next(pool, from, to, (value) => be(value, 2))
  }

  u24(pool: string, from: number, to: number): number {
    return this.next(pool, from, to, (value) => be(value, 3))
  }

  /** A script text of its slot, 6 to 30 characters. */
  script(slot: number): string {
    const serial = this.next('script', 1, 1 << 20, () => [])
    const text = `s${slot}v${serial}:`
    return text + 'abcdefghijklmnopqrstuvwxyz'.slice(0, this.random.int(0, 30 - text.length))
  }
}

/** The data of the reads that no fault run changes. */
const FIXED_READS: Readonly<Record<number, readonly number[]>> = {
  [Command.Debug]: [0xf1],
  [Command.DevAddress]: [1, 2, 3, 4],
  [Command.DevEui]: [0x70, 0xb3, 0xd5, 0x7e, 0x01, 0x02, 0, 1],
  [Command.AppEui]: [1, 2, 3, 4, 5, 6, 7, 8],
  [Command.AppKey]: Array(16).fill(0x11),
  [Command.AppsKey]: Array(16).fill(0x22),
  [Command.NwsKey]: Array(16).fill(0x33),
  [Command.JoinNet]: [1], [Command.Class]: [0], [Command.Ack]: [0], [Command.Adr]: [1],
  [Command.Channel]: [0, 7], [Command.Sf]: [9], [Command.SendPower]: [16], [Command.JoinAgainCount]: [3],
  [Command.NbTrials]: [1], [Command.Rx2FrequencySf]: [0, 12], [Command.SleepEnable]: [1], [Command.Fast]: [0],
  [Command.HotLoad]: [0], [Command.SimpleFcnt]: [0], [Command.Window]: [0, 3, 0xe8, 0, 3, 0xe8, 0, 3, 0xe8, 0, 3, 0xe8],
  [Command.RxContiunous]: [0], [Command.Region]: [LorawanRegion.Eu868], [Command.ChannelActivity]: [0], [Command.FcntUpHold]: [1],
  [Command.MulticastEnable]: [0], [Command.MulticastCfg]: [0, 9, 1, ...Array(36).fill(0)], [Command.MulticastTxSchedule]: [0, 0, 0, 0],
  [Command.TimeoutOrder]: [0, 10, 0, 20, ...Array(28).fill(0)],
  [DEVICE_MODEL_COMMAND]: ascii('ZV-FAULT'),
}

/** How many data bytes each set the device knows takes in a `Batch` request. */
const SET_LENGTH: Readonly<Record<number, (rest: readonly number[]) => number>> = {
  [Command.Baud]: () => 2, [Command.DataBit]: () => 2, [Command.StopBit]: () => 2, [Command.ParityBit]: () => 2,
  [Command.ItermScript]: (rest) => (rest[0] ?? 0) + 1,
  [Command.ItermPeriod]: () => 4,
  [Command.CollectionLatency]: () => 2, [Command.PowerWaitTime]: () => 2,
  [Command.Period]: () => 7,
  [Command.UpDown]: () => 9, [Command.Liner]: () => 9, [Command.Bias]: () => 5,
}

/** The channel, port or slot a set is for (a channel write's is its place among its instruction's writes); 0 for the rest. */
function setIndex(instr: number, data: readonly number[], occurrence: number): number {
  if (CHANNEL_MEMBERS[instr] !== undefined) return occurrence
  if (instr === Command.ItermScript) return data[1] ?? 0
  if (PORT_MEMBERS[instr] !== undefined || instr === Command.ItermPeriod) return data[0] ?? 0
  return 0
}

/** The counters a lifecycle read (or clear) was answered with, and how many clears had come before it. */
export interface CounterAnswer {
  clear: boolean
  clearsBefore: number
  counters: Record<string, number>
}

/** A set the device refuses, by instruction and port, slot or channel, with its reply code. */
export interface Refusal {
  instr: number
  index: number
  code: number
}

/** A frame taken apart; undefined when it is no frame or fails its check. */
export function parseFrame(bytes: readonly number[]): { instr: number; data: number[] } | undefined {
  if (bytes.length < 6 || bytes[0] !== 0xce || bytes[1] !== 0xde || bytes.at(-2) !== 0xec || bytes.at(-1) !== 0xed) return undefined
  const instr = bytes[2] as number
  const data = bytes.slice(3, -3)
  const check = data.reduce((xor, byte) => xor ^ byte, instr)
  return check === bytes.at(-3) ? { instr, data } : undefined
}

export class StateDevice {
  private readonly values = new Map<string, FieldValue>()
  private readonly histories = new Map<string, Set<FieldValue>>()
  readonly counters: Record<string, number> = {}
  /** The counters each lifecycle read and clear was answered with, in order. */
  readonly counterAnswers: CounterAnswer[] = []
  clears = 0
  scanning = false
  refusal: Refusal | undefined
  /** How many sets the refusal refused. */
  refused = 0
  /** Requests the device could not take apart or does not know: a fault of the run, not of the engine. */
  readonly trouble: string[] = []
  readonly fresh: FreshValues
  /** Whether a `Batch` of per-channel reads is answered channel by channel. */
  readonly batchByChannel: boolean
  /**
   * What the last request heard did, for the run to tell when the engine heard of it: `key=value`
   * for each set taken, `clear:n` for the n-th clear, `wake` for a wake acknowledged.
   */
  effects: string[] = []
  /** Whether the last request heard was a `Batch` answered channel by channel. */
  answeredByChannel = false

  constructor(readonly kind: DeviceKind, random: SeededRandom) {
    this.fresh = new FreshValues(random)
    this.batchByChannel = kind.channels > 1 && random.chance(0.5)
    for (let channel = 0; channel < kind.channels; channel += 1) {
      for (const member of ['up', 'down', 'k', 'b', 'vtp', 'value']) this.set(`${member}:${channel}`, this.fresh.float())
    }
    for (let port = 0; port < kind.ports; port += 1) {
      for (const member of Object.values(PORT_MEMBERS)) this.set(`${member}:${port}`, this.fresh.byte(member))
    }
    for (let slot = 0; slot < kind.slots; slot += 1) {
      if (slot > 0) this.set(`script:${slot}`, this.fresh.script(slot))
      this.set(`slot_period:${slot}`, this.fresh.u24('slot_period', 100, 86400))
    }
    this.set('wait_delay', this.fresh.u16('wait_delay', 100, 1500))
    this.set('power_wait_time', this.fresh.u16('power_wait_time', 100, 1500))
    if (kind.channels > 0) {
      this.set('send_period', this.fresh.u24('send_period', 600, 86400))
      this.set('collect_period', this.fresh.u24('collect_period', 20, 590))
    } else {
      this.set('heart_temperature', this.fresh.u16('heart_temperature', 100, 30000))
    }
    for (const [name] of COUNTER_LAYOUT) this.counters[name] = 0
    this.counters.txCount = this.fresh.next('txCount', 100, 2 ** 32 - 1, (value) => be(value, 4))
    this.counters.joinAttemptCount = 3
    this.counters.activeTimeS = 3600
  }

  /** The fields the device holds, by key ("up:1", "baud:0", "script:3", "wait_delay", ...). */
  keys(): string[] {
    return [...this.values.keys()]
  }

  get(key: string): FieldValue | undefined {
    return this.values.get(key)
  }

  /** Every value the field ever held. */
  history(key: string): ReadonlySet<FieldValue> {
    return this.histories.get(key) ?? new Set()
  }

  set(key: string, value: FieldValue): void {
    this.values.set(key, value)
    const history = this.histories.get(key) ?? new Set<FieldValue>()
    history.add(value)
    this.histories.set(key, history)
  }

  private num(key: string): number {
    return Number(this.values.get(key) ?? 0)
  }

  /** The device measures again: each channel (or the DTU's board) gets a new reading. */
  takeReadings(): void {
    for (let channel = 0; channel < this.kind.channels; channel += 1) this.set(`value:${channel}`, this.fresh.float())
    if (this.kind.channels === 0) this.set('heart_temperature', this.fresh.u16('heart_temperature', 100, 30000))
  }

  /** The device hears a request, acts on it and gives the frames of its answer, in order. */
  hear(request: readonly number[]): number[][] {
    const parsed = this.heard(request)
    if (parsed === undefined) return []
    const { instr, data } = parsed
    if (instr === Command.WakeOrGetConfig && data[0] === Command.AnyOrder) {
      this.effects.push('wake')
      return [deviceFrame(Command.Reply, [Command.AnyOrder, 0])]
    }
    if (instr === Command.WakeOrGetConfig) {
      const records = this.readRecords(data[0] ?? 0, data[1] ?? 0)
      return (records ?? []).map((record) => deviceFrame(data[0] ?? 0, record))
    }
    if (instr === Command.Batch) return this.batch(data.slice(1))
    if (instr === CHANNEL_SCAN_COMMAND) return this.scan(data)
    if (SET_LENGTH[instr] === undefined) {
      this.trouble.push(`a set the device does not know: 0x${instr.toString(16)}`)
      return []
    }
    return [deviceFrame(Command.Reply, [instr, this.take(instr, data, 0)])]
  }

  /** The device hears a request while it is busy: it takes none of it and says so. */
  busy(request: readonly number[]): number[][] {
    const parsed = this.heard(request)
    if (parsed === undefined) return []
    const { instr, data } = parsed
    if (instr === Command.WakeOrGetConfig) return [deviceFrame(Command.Reply, [Command.WakeOrGetConfig, BUSY])]
    if (instr === CHANNEL_SCAN_COMMAND) return data[0] === SCAN.stop ? [] : [deviceFrame(CHANNEL_SCAN_COMMAND, [3, BUSY])]
    if (instr !== Command.Batch) return [deviceFrame(Command.Reply, [instr, BUSY])]
    const records = this.batchEntries(data.slice(1)).flatMap(({ instr: entry }) => [Command.Reply, entry, BUSY])
    return [deviceFrame(Command.Batch, [records.length, ...records])]
  }

  /** The device's own live report: every channel's reading, in channel order. */
  sensorReport(): number[][] {
    return Array.from({ length: this.kind.channels }, (_, channel) => this.sensorFrame(channel))
  }

  sensorFrame(channel: number): number[] {
    return deviceFrame(Command.SensorData, [this.kind.type, ...f32(this.num(`value:${channel}`))])
  }

  /** The DTU's own heartbeat report. */
  heartReport(): number[] {
    return deviceFrame(Command.ItermHeart, this.heartData())
  }

  /** A notice of a LoRaWAN uplink: port, length, no ACK, next heartbeat in 60 s. */
  txNotice(): number[] {
    return deviceFrame(LORAWAN_TX_NOTIFY_COMMAND, [2, 11, 0, ...be(60000, 4)])
  }

  /** A result report of the running scan. */
  scanResult(round: number): number[] {
    return deviceFrame(CHANNEL_SCAN_COMMAND, [1, round % 256, 0, 3, 9, 0xb0])
  }

  private heard(request: readonly number[]): { instr: number; data: number[] } | undefined {
    this.effects = []
    this.answeredByChannel = false
    this.counters.txCount = this.fresh.next('txCount', 100, 2 ** 32 - 1, (value) => be(value, 4))
    const parsed = parseFrame(request)
    if (parsed === undefined) this.trouble.push(`a request that is no frame: ${request.join(' ')}`)
    return parsed
  }

  private heartData(): number[] {
    let switches = 0
    for (let slot = 0; slot < this.kind.slots; slot += 1) if (this.slotOpen(slot)) switches += 2 ** slot
    return [...be(300, 3), ...be(this.num('heart_temperature'), 2), ...be(3600, 2), ...be(switches, 4), ...be(0, 4)]
  }

  private slotOpen(slot: number): boolean {
    return slot % 3 === 1
  }

  /** The data records a read of `instr` at `index` is answered with: one per channel for the per-channel reads. */
  private readRecords(instr: number, index: number): number[][] | undefined {
    const { type, channels } = this.kind
    const perChannel = (data: (channel: number) => number[]) => Array.from({ length: channels }, (_, channel) => [type, ...data(channel)])
    const floats = (channel: number, members: readonly string[]) => members.flatMap((member) => f32(this.num(`${member}:${channel}`)))
    if (CHANNEL_MEMBERS[instr] !== undefined && channels > 0) return perChannel((channel) => floats(channel, CHANNEL_MEMBERS[instr]!))
    if (instr === Command.SensorData && channels > 0) return perChannel((channel) => floats(channel, ['value']))
    const port = PORT_MEMBERS[instr]
    if (port !== undefined && index < this.kind.ports) return [[index, this.num(`${port}:${index}`)]]
    const slotRead = index < this.kind.slots
    switch (instr) {
      case Command.DevType:
        return [[type]]
      case Command.BaseInfo:
        return [[type, 5, 2, 1, LorawanRegion.Eu868, 4]]
      case CHANNEL_SCAN_COMMAND:
        return [this.lifecycleRead(index === 1)]
      case Command.CollectionLatency:
        return [be(this.num('wait_delay'), 2)]
      case Command.PowerWaitTime:
        return [be(this.num('power_wait_time'), 2)]
      case Command.Period:
        if (channels > 0) return [[type, ...be(this.num('send_period'), 3), ...be(this.num('collect_period'), 3)]]
        break
      case Command.ItermHeart:
        if (this.kind.slots > 0) return [this.heartData()]
        break
      case Command.ItermScript:
        if (slotRead && index > 0) {
          const content = ascii(String(this.values.get(`script:${index}`)))
          return [[content.length + 1, index, ...content]]
        }
        break
      case Command.ItermSwitch:
        if (slotRead) return [[index, this.slotOpen(index) ? 1 : 0]]
        break
      case Command.ItermPeriod:
        if (slotRead) return [[index, ...be(this.num(`slot_period:${index}`), 3)]]
        break
      case Command.ItermPort:
        if (slotRead) return [[index, index === 0 ? 2 : 0]]
        break
    }
    const fixed = FIXED_READS[instr]
    if (fixed !== undefined) return [[...fixed]]
    this.trouble.push(`a read the device cannot answer: 0x${instr.toString(16)} at ${index}`)
    return undefined
  }

  /** The counters as they are; a clear then resets them and counts itself. */
  private lifecycleRead(clear: boolean): number[] {
    const answered = { ...this.counters }
    this.counterAnswers.push({ clear, clearsBefore: this.clears, counters: answered })
    if (clear) {
      const clearCount = (this.counters.clearCount ?? 0) + 1
      for (const [name] of COUNTER_LAYOUT) this.counters[name] = 0
      this.counters.clearCount = clearCount
      this.clears += 1
      this.effects.push(`clear:${this.clears}`)
    }
    return COUNTER_LAYOUT.flatMap(([name, width]) => be(answered[name] ?? 0, width))
  }

  /** Takes a set, unless it is the one to refuse; the reply code. `occurrence` is a channel write's channel. */
  private take(instr: number, data: readonly number[], occurrence: number): number {
    const index = setIndex(instr, data, occurrence)
    if (this.refusal !== undefined && this.refusal.instr === instr && this.refusal.index === index) {
      this.refused += 1
      return this.refusal.code
    }
    const members = CHANNEL_MEMBERS[instr]
    if (members !== undefined) {
      if (data[0] !== this.kind.type || index >= this.kind.channels) return DEVICE_TYPE_MISMATCH
      members.forEach((member, n) => this.taken(`${member}:${index}`, readF32(data, 1 + 4 * n)))
      return 0
    }
    const port = PORT_MEMBERS[instr]
    if (port !== undefined) this.taken(`${port}:${index}`, data[1] ?? 0)
    else if (instr === Command.ItermScript) this.taken(`script:${index}`, String.fromCharCode(...data.slice(2, 1 + (data[0] ?? 1))))
    else if (instr === Command.ItermPeriod) this.taken(`slot_period:${index}`, readBe(data, 1, 3))
    else if (instr === Command.CollectionLatency) this.taken('wait_delay', readBe(data, 0, 2))
    else if (instr === Command.PowerWaitTime) this.taken('power_wait_time', readBe(data, 0, 2))
    else if (instr === Command.Period) {
      if (data[0] !== this.kind.type) return DEVICE_TYPE_MISMATCH
      this.taken('send_period', readBe(data, 1, 3))
      this.taken('collect_period', readBe(data, 4, 3))
    }
    return 0
  }

  /** A value a set brought, held and told as the request's effect. */
  private taken(key: string, value: FieldValue): void {
    this.set(key, value)
    this.effects.push(`${key}=${value}`)
  }

  /** The entries of a `Batch` request's payload: a read is [0x02, instr, index], a set its instruction and data. */
  private batchEntries(payload: readonly number[]): { instr: number; data: number[] }[] {
    const entries: { instr: number; data: number[] }[] = []
    for (let offset = 0; offset < payload.length; ) {
      const instr = payload[offset] as number
      const rest = payload.slice(offset + 1)
      const length = instr === Command.WakeOrGetConfig ? 2 : SET_LENGTH[instr]?.(rest)
      if (length === undefined) {
        this.trouble.push(`a batch entry the device does not know: 0x${instr.toString(16)}`)
        break
      }
      entries.push({ instr, data: rest.slice(0, length) })
      offset += 1 + length
    }
    return entries
  }

  /** One `Batch` answer: each read's records, each set's `Reply`; per-channel reads by channel where the device does so. */
  private batch(payload: readonly number[]): number[][] {
    const reply: number[] = []
    const occurrences = new Map<number, number>()
    const entries = this.batchEntries(payload)
    const channelReads = entries.filter(({ instr, data }) => instr === Command.WakeOrGetConfig && CHANNEL_MEMBERS[data[0] ?? 0] !== undefined)
    const byChannel = this.batchByChannel && channelReads.length > 1
    for (const entry of entries) {
      const { instr, data } = entry
      if (byChannel && entry === channelReads[0]) reply.push(...this.recordsByChannel(channelReads.map((read) => read.data)))
      if (byChannel && channelReads.includes(entry)) continue
      if (instr === Command.WakeOrGetConfig) {
        for (const record of this.readRecords(data[0] ?? 0, data[1] ?? 0) ?? []) reply.push(data[0] ?? 0, ...record)
        continue
      }
      const occurrence = occurrences.get(instr) ?? 0
      occurrences.set(instr, occurrence + 1)
      reply.push(Command.Reply, instr, this.take(instr, data, occurrence))
    }
    this.answeredByChannel = byChannel
    if (reply.length === 0) return []
    return [deviceFrame(Command.Batch, [reply.length, ...reply])]
  }

  /** The records of these per-channel reads ([instruction, index] each), channel by channel: every read's record of channel 0, then of channel 1, ... */
  private recordsByChannel(reads: readonly number[][]): number[] {
    const records = reads.map(([instr = 0, index = 0]) => this.readRecords(instr, index) ?? [])
    return Array.from({ length: this.kind.channels }, (_, channel) => reads.flatMap(([instr = 0], n) => [instr, ...(records[n]![channel] ?? [])])).flat()
  }

  private scan(data: readonly number[]): number[][] {
    if (data[0] === SCAN.stop) {
      this.scanning = false
      return []
    }
    if (data[0] === SCAN.start) this.scanning = true
    else if (data[0] !== SCAN.query) this.trouble.push(`a scan action the device does not know: ${data[0]}`)
    return [deviceFrame(CHANNEL_SCAN_COMMAND, [0, this.scanning ? 1 : 0, data[1] ?? 0, data[3] ?? 7, 0, 0])]
  }
}
