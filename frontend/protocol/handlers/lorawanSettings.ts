// LoRaWAN settings: the one-byte switches and values, the channel and RX2 pairs, the receive
// windows, the multicast uplink delay, the extended frequencies and the activation back-off.
// Replies shorter than their layout are ignored; nothing is read past a reply's end.
import type { ProtocolParam } from '../../params/protocolParam'
import { regionDefaultFrequencies } from '../../params/regions'
import { readU16BE, readU24BE, readU32BE, writeU16BE, writeU24BE, writeU32BE, clampOrDefault } from '../byteFields'
import { Command } from '../commands'
import { registerInstructionHandler, type InstructionHandler } from '../instructionHandlers'
import { readOnly } from './handlerSupport'

interface OneByteSetting {
  instruction: Command
  boolean: boolean
  get(param: ProtocolParam): unknown
  set(param: ProtocolParam, value: number): void
}

const setting = (instruction: Command, get: OneByteSetting['get'], set: OneByteSetting['set'], boolean = true): OneByteSetting => ({
  instruction,
  boolean,
  get,
  set,
})

const ONE_BYTE_SETTINGS: readonly OneByteSetting[] = [
  setting(Command.JoinNet, (p) => p.lorawan.activate, (p, v) => (p.lorawan.activate = v !== 0)),
  setting(Command.Class, (p) => p.lorawan.class_mode, (p, v) => (p.lorawan.class_mode = v), false),
  setting(Command.Ack, (p) => p.lorawan.ack, (p, v) => (p.lorawan.ack = v !== 0)),
  setting(Command.Adr, (p) => p.lorawan.adr, (p, v) => (p.lorawan.adr = v !== 0)),
  setting(Command.Sf, (p) => p.lorawan.sf, (p, v) => (p.lorawan.sf = v), false),
  setting(Command.SendPower, (p) => p.lorawan.tx_power, (p, v) => (p.lorawan.tx_power = v), false),
  setting(Command.JoinAgainCount, (p) => p.lorawan.join_number, (p, v) => (p.lorawan.join_number = v), false),
  setting(Command.NbTrials, (p) => p.lorawan.nb_trials, (p, v) => (p.lorawan.nb_trials = v), false),
  setting(Command.MulticastEnable, (p) => p.lorawan.multicast.enable, (p, v) => (p.lorawan.multicast.enable = v !== 0)),
  setting(Command.SleepEnable, (p) => p.extend.sleep, (p, v) => (p.extend.sleep = v !== 0)),
  setting(Command.Fast, (p) => p.extend.fast, (p, v) => (p.extend.fast = v !== 0)),
  setting(Command.HotLoad, (p) => p.extend.hot_load, (p, v) => (p.extend.hot_load = v !== 0)),
  setting(Command.SimpleFcnt, (p) => p.extend.simple_fcnt, (p, v) => (p.extend.simple_fcnt = v !== 0)),
  setting(Command.RxContiunous, (p) => p.extend.rx_continuous, (p, v) => (p.extend.rx_continuous = v !== 0)),
  setting(Command.ChannelActivity, (p) => p.extend.channel_activity, (p, v) => (p.extend.channel_activity = v !== 0)),
  setting(Command.FcntUpHold, (p) => p.extend.fcntup_hold, (p, v) => (p.extend.fcntup_hold = v !== 0)),
]

function oneByteHandler({ boolean, get, set }: OneByteSetting): InstructionHandler {
  return (context, command) => {
    if (command.is_set) {
      const value = get(context.protocol_param)
      command.data = [boolean ? (value ? 1 : 0) : (value as number)]
      return
    }
    const value = command.data[0] as number
    context.update_protocol_param((param) => set(param, value))
  }
}

for (const entry of ONE_BYTE_SETTINGS) registerInstructionHandler(entry.instruction, oneByteHandler(entry))

function pairHandler(get: (param: ProtocolParam) => { first: number; second: number }, set: (param: ProtocolParam, first: number, second: number) => void): InstructionHandler {
  return (context, command) => {
    if (command.is_set) {
      const { first, second } = get(context.protocol_param)
      command.data = [first, second]
      return
    }
    if (command.data.length < 2) return
    const [first, second] = command.data as [number, number]
    context.update_protocol_param((param) => set(param, first, second))
  }
}

registerInstructionHandler(
  Command.Channel,
  pairHandler(
    (p) => ({ first: p.lorawan.channel.start, second: p.lorawan.channel.end }),
    (p, start, end) => {
      p.lorawan.channel.start = start
      p.lorawan.channel.end = end
    },
  ),
)
registerInstructionHandler(
  Command.Rx2FrequencySf,
  pairHandler(
    (p) => ({ first: p.lorawan.rx2.channel, second: p.lorawan.rx2.sf }),
    (p, channel, sf) => {
      p.lorawan.rx2.channel = channel
      p.lorawan.rx2.sf = sf
    },
  ),
)

const WINDOW_LENGTH = 12

export const handleWindow: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const window = context.protocol_param.lorawan.window
    command.data = [window.rx1_delay, window.rx1_wait, window.rx2_delay, window.rx2_wait].flatMap((ms) => writeU24BE(ms))
    return
  }
  const data = command.data
  if (data.length < WINDOW_LENGTH) return
  context.update_protocol_param((param) => {
    const window = param.lorawan.window
    window.rx1_delay = readU24BE(data, 0)
    window.rx1_wait = readU24BE(data, 3)
    window.rx2_delay = readU24BE(data, 6)
    window.rx2_wait = readU24BE(data, 9)
  })
}

export const MULTICAST_TX_DELAY_MAX_MS = 60000
const MULTICAST_TX_DELAY_MIN_MS = 0

function ensureTxSchedule(param: ProtocolParam) {
  const multicast = param.lorawan.multicast
  if (!multicast.tx_schedule || !Number.isFinite(multicast.tx_schedule.delay_ms)) multicast.tx_schedule = { delay_ms: 0 }
  return multicast.tx_schedule
}

export const handleMulticastTxSchedule: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const delay = ensureTxSchedule(context.protocol_param).delay_ms
    if (!Number.isInteger(delay) || delay < MULTICAST_TX_DELAY_MIN_MS || delay > MULTICAST_TX_DELAY_MAX_MS) {
      throw new Error(
        `Multicast uplink delay must be an integer between ${MULTICAST_TX_DELAY_MIN_MS} and ${MULTICAST_TX_DELAY_MAX_MS} ms`,
      )
    }
    command.data = writeU32BE(delay)
    return
  }
  const data = command.data
  if (data.length < 4) return
  context.update_protocol_param((param) => (ensureTxSchedule(param).delay_ms = readU32BE(data, 0)))
}

/** Extra uplink frequencies after a count byte, three bytes each, little-endian, in 100 Hz. */
const FREQUENCY_BYTES = 3
const FREQUENCY_UNIT_HZ = 100

export const handleExtendFreq: InstructionHandler = (context, command) => {
  if (command.is_set) readOnly(command)
  const data = command.data
  const announced = data.slice(1, 1 + (data[0] as number))
  const extra: number[] = []
  for (let i = 0; i + FREQUENCY_BYTES <= announced.length; i += FREQUENCY_BYTES) {
    const [low, middle, high] = announced.slice(i, i + FREQUENCY_BYTES) as [number, number, number]
    extra.push((low + middle * 256 + high * 65536) * FREQUENCY_UNIT_HZ)
  }
  context.update_protocol_param((param) => (param.extend.extend_freq = [...regionDefaultFrequencies(param.info.region), ...extra]))
}

const TIMEOUT_ORDER_LENGTH = 32
const TIMEOUT_HEAD = 4
const BACKOFF_MAX_S = 36000

export const handleTimeoutOrder: InstructionHandler = (context, command) => {
  if (command.is_set) {
    const timeout = context.protocol_param.timeout
    const min = clampOrDefault(timeout.activate_backoff_min, 0, BACKOFF_MAX_S, 0)
    const max = clampOrDefault(timeout.activate_backoff_max, min, BACKOFF_MAX_S, min)
    const data = new Array<number>(TIMEOUT_ORDER_LENGTH).fill(0)
    data.splice(0, TIMEOUT_HEAD, ...writeU16BE(min), ...writeU16BE(max))
    if (Array.isArray(timeout.ref_3)) {
      timeout.ref_3.slice(0, TIMEOUT_ORDER_LENGTH - TIMEOUT_HEAD).forEach((value, i) => (data[TIMEOUT_HEAD + i] = value))
    }
    command.data = data
    return
  }
  const data = command.data
  if (data.length < TIMEOUT_HEAD) return
  context.update_protocol_param((param) => {
    param.timeout.activate_backoff_min = readU16BE(data, 0)
    param.timeout.activate_backoff_max = readU16BE(data, 2)
    if (data.length > TIMEOUT_HEAD) param.timeout.ref_3 = data.slice(TIMEOUT_HEAD, TIMEOUT_ORDER_LENGTH)
  })
}

registerInstructionHandler(Command.Window, handleWindow)
registerInstructionHandler(Command.MulticastTxSchedule, handleMulticastTxSchedule)
registerInstructionHandler(Command.ExtendFreq, handleExtendFreq)
registerInstructionHandler(Command.TimeoutOrder, handleTimeoutOrder)
