// A configuration device for engine tests: it holds reply data per instruction (per index for
// indexed ones, per channel for the sensor instructions), answers reads and batches of reads,
// takes sets and answers them with reply codes. It parses and builds frames by hand, apart from
// the engine's codec. Firmwares differ in how a batch reply lists the per-channel records: read
// by read, or channel by channel; either is a valid reply.
import { Command, getCommandFixedReplyDataLength } from '../commands'
import { deviceFrame } from './scriptedDevice'

/** How a read's index selects the value: ignored, by index, or (sensor settings) all channels. */
const INDEXED = new Set<number>([
  Command.Baud, Command.DataBit, Command.StopBit, Command.ParityBit,
  Command.ItermScript, Command.ItermSwitch, Command.ItermPeriod, Command.ItermPort, Command.ItermRemoteInoutput,
  Command.RtuRelayGeneral, Command.RtuRelayLinkage, Command.RtuAnalog, Command.RtuInput,
])
const PER_CHANNEL = new Set<number>([Command.UpDown, Command.Liner, Command.Bias])

/** Sets carry the layout of their reply; the script says its own length. */
const SET_LENGTH: Readonly<Record<number, (rest: number[]) => number>> = {
  [Command.ItermScript]: (rest) => (rest[0] ?? 0) + 1,
}

/** The slot, port or record a set names: linkage rules by relay * 4 + rule, a script by its second byte. */
function indexOfSet(instr: number, data: number[]): number {
  if (instr === Command.RtuRelayLinkage) return (data[0] ?? 0) * 4 + (data[1] ?? 0)
  return data[instr === Command.ItermScript ? 1 : 0] ?? 0
}

export interface SetRecord {
  instr: number
  data: number[]
}

export class ConfigDevice {
  /** Reply data by "instr" or "instr:index". */
  readonly values = new Map<string, number[]>()
  /** Every set taken, in order. */
  readonly sets: SetRecord[] = []
  /** A reply code per instruction for its sets; 0 when absent. */
  readonly setCodes = new Map<number, number>()
  /** Instructions the device never answers. */
  readonly silent = new Set<number>()
  readonly requests: number[][] = []
  /**
   * How a batch reply lists the records of its per-channel reads: every channel of one read, then
   * the next read; or channel by channel, every read's record of channel 0 first, at the place of
   * the first such read.
   */
  perChannelRecords: 'byRead' | 'byChannel' = 'byRead'

  value(instr: number, data: number[], index?: number): this {
    this.values.set(index === undefined ? `${instr}` : `${instr}:${index}`, data)
    return this
  }

  private answers(instr: number, index: number): number[][] {
    if (this.silent.has(instr)) return []
    if (PER_CHANNEL.has(instr)) {
      const out: number[][] = []
      for (let channel = 0; this.values.has(`${instr}:${channel}`); channel += 1) out.push(this.values.get(`${instr}:${channel}`)!)
      return out
    }
    const value = this.values.get(INDEXED.has(instr) ? `${instr}:${index}` : `${instr}`)
    return value === undefined ? [] : [value]
  }

  private take(instr: number, data: number[], occurrence: number): number {
    this.sets.push({ instr, data })
    const code = this.setCodes.get(instr) ?? 0
    if (code === 0) {
      if (PER_CHANNEL.has(instr)) this.values.set(`${instr}:${occurrence}`, data)
      else if (INDEXED.has(instr)) this.values.set(`${instr}:${indexOfSet(instr, data)}`, data)
      else this.values.set(`${instr}`, data)
    }
    return code
  }

  readonly script = (request: number[]): number[][] | undefined => {
    this.requests.push(request)
    const instr = request[2] as number
    const data = request.slice(3, -3)
    if (instr === Command.WakeOrGetConfig) {
      const [read, index] = data as [number, number]
      if (read === Command.AnyOrder) return [deviceFrame(Command.Reply, [0, 0])]
      return this.answers(read, index).map((value) => deviceFrame(read, value))
    }
    if (instr === Command.Batch) return this.batch(data.slice(1))
    if (this.silent.has(instr)) return undefined
    return [deviceFrame(Command.Reply, [instr, this.take(instr, data, 0)])]
  }

  private batch(payload: number[]): number[][] | undefined {
    const reply: number[] = []
    const occurrences = new Map<number, number>()
    /** The per-channel records listed channel by channel: by channel, each record's bytes. */
    const byChannel: number[][][] = []
    let byChannelAt: number | undefined
    for (let offset = 0; offset < payload.length; ) {
      const instr = payload[offset] as number
      const rest = payload.slice(offset + 1)
      if (instr === Command.WakeOrGetConfig && rest[0] !== Command.Channel) {
        const [read, index] = rest as [number, number]
        const answers = this.answers(read, index)
        if (this.perChannelRecords === 'byChannel' && PER_CHANNEL.has(read)) {
          byChannelAt ??= reply.length
          answers.forEach((value, channel) => (byChannel[channel] ??= []).push([read, ...value]))
        } else {
          for (const value of answers) reply.push(read, ...value)
        }
        offset += 3
        continue
      }
      if (instr === Command.WakeOrGetConfig) {
        // The channel read a region write asks for.
        for (const value of this.answers(Command.Channel, 0)) reply.push(Command.Channel, ...value)
        offset += 3
        continue
      }
      const length = SET_LENGTH[instr]?.(rest) ?? getCommandFixedReplyDataLength(instr)
      const occurrence = occurrences.get(instr) ?? 0
      occurrences.set(instr, occurrence + 1)
      if (!this.silent.has(instr)) reply.push(Command.Reply, instr, this.take(instr, rest.slice(0, length), occurrence))
      offset += 1 + length
    }
    if (byChannelAt !== undefined) reply.splice(byChannelAt, 0, ...byChannel.flat(2))
    if (reply.length === 0) return undefined
    return [deviceFrame(Command.Batch, [reply.length, ...reply])]
  }
}
