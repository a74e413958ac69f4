// The operations a fault run draws, through the engine's public operations only, each with what
// its result promises about the device: a read that says true shows what the device holds; a
// save that says true left every saved value on the device, and one that says false names every
// field the device did not take; a wake that says true woke the device; a heartbeat that says
// true shows on each channel a value that channel's answer carried during it; lifecycle counters
// are ones the device answered such a request with since its last clear, and a clear that says
// true cleared them; a scan start that says true left the device scanning. A failed operation
// promises nothing; but a save, clear or wake that the device did in full, and whose answers
// saying so all reached the engine while it still waited for an answer, is a false failure. A
// save to a device that went quiet after answering late must fail, and within a time that grows
// with how late the device was seen answering.
import { BLUETOOTH_TIMING } from '../../link/bluetooth/bluetoothSession'
import type { ConfigChange } from '../../params/collectChanges'
import type { ProtocolParam } from '../../params/protocolParam'
import { setSensorChannelField } from '../../params/sensorChannels'
import { sleepOn } from '../clock'
import { Command } from '../commands'
import type { LifecycleStats } from '../deviceReports'
import type { ProtocolManager, Translate } from '../protocolManager'
import { deviceTree } from './deviceTree'
import { translateEnglish } from './englishCatalog'
import { isLiveField, liveValuesIn, type ModelFields, type Problem } from './faultChecks'
import type { FaultLine } from './faultLine'
import type { SeededRandom } from './seededRandom'
import { CHANNEL_MEMBERS, COUNTER_LAYOUT, PORT_MEMBERS, type FieldValue, type StateDevice } from './stateDevice'
import type { SteppingClock } from './steppingClock'

export interface Session {
  engine: ProtocolManager
  device: StateDevice
  line: FaultLine
  clock: SteppingClock
  random: SeededRandom
}

/** What the judge of an operation sees, taken when the operation ended. */
export interface Outcome {
  before: ModelFields
  after: ModelFields
  /** The intact frames the device sent during the operation. */
  emitted: number[][]
  /** How many clears the device had taken when the operation began. */
  clearsBefore: number
  /** The device type the model knew when the operation began. */
  modelType: number
  /** The device's effects whose answers reached the engine whole while it waited for an answer (FaultLine.confirmed). */
  confirmed: ReadonlyMap<string, number>
}

/** An operation called failed although the device did all it asked. */
export interface FailedButDone {
  /** Whether every answer saying so reached the engine while it still waited for an answer: a false failure. */
  heard: boolean
  text: string
}

/** A field a save changes: its label in the save's messages and the device fields it sets. */
export interface SavedField {
  instr: number
  index: number
  label: string
  values: [key: string, value: FieldValue][]
}

export interface Operation {
  kind: string
  action: string
  /** Roughly how many frames it sends, so that a planned fault falls on one of them. */
  sends: number
  /** The fields a save changes, one of which the device may refuse throughout. */
  fields?: SavedField[]
  start(): Promise<unknown>
  judge(result: unknown, outcome: Outcome): Problem[]
  /** For the operations that change the device: whether a failed one was done all the same. */
  failedButDone?(result: unknown, outcome: Outcome): FailedButDone | undefined
  /** What follows the judged part (the scan's stop); not judged. */
  after?(): Promise<void>
  /** For a save to a device gone quiet: how late the device answered before, and how soon the save failed. */
  quiet?: QuietSave
}

const LABEL_PREFIX = 'faultRun.'
const labelKey = (instr: number, index: number) => `${LABEL_PREFIX}${instr}.${index}`
/** Each changed field's own text, which no other field's text contains. */
export const labelText = (instr: number, index: number) => `[${instr.toString(16)}/${index}]`

/** The English catalog, and the run's own field labels. */
export const translateFaultRun: Translate = (key, values) => {
  if (!key.startsWith(LABEL_PREFIX)) return translateEnglish(key, values)
  const [instr, index] = key.slice(LABEL_PREFIX.length).split('.').map(Number)
  return labelText(instr ?? 0, index ?? 0)
}

/** Whole reads of a sensor and of a DTU, in frames. */
const READ_SENDS = { sensor: 14, dtu: 20 }

/** A whole read that said true shows what the device holds. */
function judgeRead(device: StateDevice, after: ModelFields): Problem[] {
  return [...after]
    .filter(([key, value]) => !isLiveField(key) && value !== device.get(key))
    .map(([key, value]) => ({ kind: 'false read', text: `the read said true, but ${key} shows ${value} where the device holds ${device.get(key)}` }))
}

export function readOperation({ engine, device }: Session): Operation {
  return {
    kind: 'read',
    action: 'read the whole configuration',
    sends: device.kind.channels > 0 ? READ_SENDS.sensor : READ_SENDS.dtu,
    start: () => engine.read_data(),
    judge: (result, { after }) => (result === true ? judgeRead(device, after) : []),
  }
}

/** Tries of one wake: the first and its retries. */
const WAKE_TRIES = 6

/**
 * A wake and a whole read as the Bluetooth page makes them: wake, and when that fails wake once
 * more, then read, and when that fails read once more; a wake that takes longer than the page
 * waits fails it. `asleep`: once it has sent all it owed, the device sleeps through every
 * request of the first wake and the first request after it.
 */
export function wakeAndReadOperation({ engine, device, line, clock }: Session, asleep: boolean): Operation {
  const page = BLUETOOTH_TIMING
  /** By the end of the wakes: whether the page saw the device woken, the device heard a request, and the engine heard it acknowledge a wake. */
  let wake = { woke: false, heard: false, acknowledged: false }
  /** The times the page waited for a wake: an acknowledgement after them came too late for it. */
  const waited: { from: number; to: number }[] = []
  /** Whether one wake said true in the time the page waits; undefined when the page gave up waiting. */
  const wakeOnce = async (): Promise<boolean | undefined> => {
    const from = clock.now()
    waited.push({ from, to: from + page.wakeMs })
    const woke = await engine.wake_up()
    return clock.now() - from > page.wakeMs ? undefined : woke
  }
  // The engine ends a run with the pause it keeps between entries, so an acknowledgement within
  // that pause of the page's limit reaches the page too late for it, however the reply is matched.
  const acknowledgedInTime = () => {
    const at = line.confirmed.get('wake')
    return at !== undefined && waited.some(({ from, to }) => at >= from && at <= to - engine.timing.entryGapMs)
  }
  return {
    kind: 'wake and read',
    action: `wake ${asleep ? 'a sleeping' : 'an awake'} device as the Bluetooth page does, then read the whole configuration`,
    sends: 2 * WAKE_TRIES + (device.kind.channels > 0 ? READ_SENDS.sensor : READ_SENDS.dtu),
    async start() {
      await sleepOn(clock, line.quietInMs())
      const heardBefore = line.heardRequests
      if (asleep) line.fallAsleep()
      await sleepOn(clock, page.beforeWakeMs)
      let woke = await wakeOnce()
      line.firstWakeOver()
      if (woke === false) {
        await sleepOn(clock, page.beforeSecondWakeMs)
        woke = await wakeOnce()
      }
      wake = { woke: woke === true, heard: line.heardRequests > heardBefore, acknowledged: acknowledgedInTime() }
      if (woke !== true) return false
      if (await engine.read_data()) return true
      await sleepOn(clock, page.beforeSecondReadMs)
      return engine.read_data()
    },
    judge(result, { after }) {
      const problems = result === true ? judgeRead(device, after) : []
      if (wake.woke && !wake.heard) problems.push({ kind: 'false wake', text: 'the wake said true, but the device slept through every request' })
      return problems
    },
    failedButDone() {
      if (wake.woke || !wake.heard) return undefined
      return { heard: wake.acknowledged, text: `the wakes failed, but the device woke${wake.acknowledged ? ' and the engine heard it acknowledge a wake while the page waited' : ''}` }
    },
  }
}

export function heartbeatOperation({ engine, device }: Session): Operation {
  return {
    kind: 'heartbeat',
    action: 'heartbeat',
    sends: 1,
    start: () => engine.send_heartbeat(),
    judge(result, { before, after, emitted, modelType }) {
      if (result !== true || modelType !== device.kind.type) return []
      const answered = liveValuesIn(emitted)
      // A value of another field, or one never held, every operation's check reports already.
      return [...after]
        .filter(([key, value]) => isLiveField(key) && value !== undefined && !(answered.has(value) && device.history(key).has(value)))
        .filter(([key, value]) => value === before.get(key) || device.history(key).has(value!))
        .map(([key, value]) => ({ kind: 'false heartbeat', text: `the heartbeat said true, but ${key} shows ${value}, which no answer during it carried` }))
    },
  }
}

const sameCounters = (stats: LifecycleStats, counters: Record<string, number>) =>
  COUNTER_LAYOUT.every(([name]) => (stats as unknown as Record<string, number>)[name] === counters[name])

/**
 * Counters are shown as the device answered a request of the same kind: this one's, or (the
 * device answers identical requests alike) an earlier one's, but never from before a clear that
 * came since. A clear is done only when the device heard one during the operation.
 */
export function lifecycleOperation({ engine, device }: Session, clear: boolean): Operation {
  return {
    kind: clear ? 'lifecycle clear' : 'lifecycle read',
    action: clear ? 'read and clear the lifecycle counters' : 'read the lifecycle counters',
    sends: 1,
    start: () => engine.lifecycle_statistics(clear),
    judge(result, { clearsBefore }) {
      if (result === null) return []
      const stats = result as LifecycleStats
      const problems: Problem[] = []
      const since = clearsBefore - (clear ? 1 : 0)
      const answers = device.counterAnswers.filter((answer) => answer.clear === clear && answer.clearsBefore >= since)
      if (!answers.some(({ counters }) => sameCounters(stats, counters))) {
        problems.push({
          kind: 'false counters',
          text: `shows txCount ${stats.txCount}, clearCount ${stats.clearCount}, which the device answered no such request with since its last clear`,
        })
      }
      if (clear && device.clears === clearsBefore) problems.push({ kind: 'false clear', text: 'the clear said done, but the device was not cleared during it' })
      return problems
    },
    failedButDone: clear
      ? (result, { clearsBefore, confirmed }) => {
          if (result !== null || device.clears === clearsBefore) return undefined
          const heard = [...confirmed.keys()].some((effect) => effect.startsWith('clear:') && Number(effect.slice('clear:'.length)) > clearsBefore)
          return { heard, text: `the clear failed, but the device was cleared${heard ? ' and its answer reached the engine' : ''}` }
        }
      : undefined,
  }
}

export function scanOperation({ engine, device, line, clock, random }: Session): Operation {
  return {
    kind: 'scan start',
    action: 'start a channel scan',
    sends: 1,
    start: () => engine.channel_scan_start(),
    judge(result) {
      return result === true && !device.scanning ? [{ kind: 'false scan start', text: 'the scan start said true, but the device does not scan' }] : []
    },
    async after() {
      // The running scan reports a result or two before it is stopped.
      let reported = clock.now()
      if (device.scanning) for (let round = random.int(0, 2); round > 0; round -= 1) reported = line.sendUnasked(device.scanResult(round), random.int(10, 200))
      await clock.advance(reported - clock.now() + random.int(0, 300))
      line.unfaulted = true
      await clock.runUntil(engine.channel_scan_stop(), 10_000)
      line.unfaulted = false
    },
  }
}

/** A save of these changes of the edited tree; `written` holds every value the frames carry. */
function saveOperation(session: Session, name: string, changes: ConfigChange[], edited: ProtocolParam, fields: SavedField[], written: Map<string, FieldValue>): Operation {
  const { engine, device } = session
  return {
    kind: `save ${name}`,
    action: `save ${name}: ${fields.flatMap(({ values }) => values.map(([key, value]) => `${key}=${value}`)).join(', ')}`,
    sends: engine.build_save_data_commands(changes, edited).length + 1,
    fields,
    start: () => engine.save_data(changes, edited),
    judge(result) {
      if (result === true) {
        return [...written]
          .filter(([key, value]) => device.get(key) !== value)
          .map(([key, value]) => ({ kind: 'false save', text: `the save said true, but ${key} holds ${device.get(key)} on the device, not the saved ${value}` }))
      }
      const message = engine.get_last_save_error_message() ?? ''
      return fields
        .filter(({ label, values }) => values.some(([key, value]) => device.get(key) !== value) && !message.includes(label))
        .map(({ label, values }) => ({
          kind: 'unnamed field',
          text: `the failed save's message does not name ${label} (${values.map(([key]) => key).join(', ')}), which the device did not take: "${message}"`,
        }))
    },
    failedButDone(result, { confirmed }) {
      if (result === true || [...written].some(([key, value]) => device.get(key) !== value)) return undefined
      const unheard = [...written].filter(([key, value]) => !confirmed.has(`${key}=${value}`)).map(([key]) => key)
      const text = `the save failed, but the device holds every saved value${unheard.length === 0 ? ', and its answers taking each reached the engine' : `; the engine never heard it take ${unheard.join(', ')}`}`
      return { heard: unheard.length === 0, text }
    },
  }
}

function field(instr: number, index: number, values: [string, FieldValue][]): SavedField {
  return { instr, index, label: labelText(instr, index), values }
}

const changeOf = ({ instr, index }: SavedField): ConfigChange => ({ instr, index, labels: [labelKey(instr, index)] })

/** One setting of its own: a wait of the external device, or a sensor's periods. */
export function singleSave(session: Session): Operation {
  const { device, random } = session
  const edited = deviceTree(device.kind.type)
  const choice = random.int(0, device.kind.channels > 0 ? 2 : 1)
  let saved: SavedField
  if (choice === 2) {
    edited.sensor.send_period = device.fresh.u24('send_period', 600, 86400)
    edited.sensor.collect_period = device.fresh.u24('collect_period', 20, 590)
    saved = field(Command.Period, 0, [['send_period', edited.sensor.send_period], ['collect_period', edited.sensor.collect_period]])
  } else {
    const key = choice === 0 ? 'wait_delay' : 'power_wait_time'
    edited.uart[key] = device.fresh.u16(key, 100, 1500)
    saved = field(choice === 0 ? Command.CollectionLatency : Command.PowerWaitTime, 0, [[key, edited.uart[key]]])
  }
  return saveOperation(session, 'a setting', [changeOf(saved)], edited, [saved], new Map(saved.values))
}

/** A save to a device gone quiet: how late it answered before, the time it allows, and the time the save took. */
export interface QuietSave {
  lateMs: number
  boundMs: number
  /** From the save's call to its result, on the run's clock; undefined until it has one. */
  ms?: number
  /** Whether the save was called failed. */
  failed?: boolean
}

/**
 * How soon a one-frame save to a device seen answering `lateMs` past its limits, that then went
 * quiet, must be called failed: 8 s for a device up to 2 s late, 4/3 s more for each second beyond.
 */
const QUIET_FAILURE = { withinMs: 8000, fromLateMs: 2000, perLateMs: 4 / 3 }

export function quietFailureBoundMs(lateMs: number): number {
  return Math.round(QUIET_FAILURE.withinMs + Math.max(0, lateMs - QUIET_FAILURE.fromLateMs) * QUIET_FAILURE.perLateMs)
}

/**
 * A one-frame save to a device that answered every request `lateMs` past its limit and has gone
 * quiet: once every answer it gave has left, it hears nothing until the save ends, and sends
 * nothing but, every `reportEveryMs` when given, a report of its own. A device that is gone must
 * not keep the page waiting as long as a slow one may: the save must be called failed within the
 * time the device's lateness allows, as late as its answers came (an answer held back behind
 * others came later still), whatever it reports meanwhile. Afterwards the device answers again.
 */
export function quietSaveOperation(session: Session, configuredLateMs: number, reportEveryMs?: number): Operation {
  const { line, clock, device } = session
  const save = singleSave(session)
  // saveOperation counts one send more than the save's frames.
  if (save.sends !== 2) device.trouble.push(`the save to the quiet device takes ${save.sends - 1} frames, not one`)
  const lateMs = Math.max(configuredLateMs, line.latenessShownMs)
  const quiet: QuietSave = { lateMs, boundMs: quietFailureBoundMs(lateMs) }
  return {
    ...save,
    action: `${save.action}, to the device gone quiet`,
    quiet,
    async start() {
      await sleepOn(clock, line.quietInMs())
      line.goQuiet(lateMs, reportEveryMs)
      const from = clock.now()
      const result = await save.start()
      quiet.ms = clock.now() - from
      quiet.failed = result === false
      return result
    },
    judge(result, outcome) {
      // A save said true already shows as one the device does not hold.
      const problems = save.judge(result, outcome)
      if (result === false && quiet.ms! > quiet.boundMs) {
        problems.push({
          kind: 'late failure',
          text: `the save was called failed ${quiet.ms} ms after it began, past the ${quiet.boundMs} ms allowed for a device seen answering ${lateMs} ms late that went quiet`,
        })
      }
      return problems
    },
    async after() {
      line.speakAgain()
    },
  }
}

/**
 * Sensor channel settings: the limits, sometimes with the calibration. The engine writes every
 * channel of an instruction; the channels not changed carry what the device holds.
 */
export function channelSave(session: Session): Operation {
  const { device, random } = session
  const { type, channels } = device.kind
  const edited = deviceTree(type)
  const instructions = random.chance(0.6) ? [Command.UpDown] : [Command.UpDown, random.pick([Command.Liner, Command.Bias])]
  const fields: SavedField[] = []
  const written = new Map<string, FieldValue>()
  for (const instr of instructions) {
    const changed = new Set(random.subset([...Array(channels).keys()], random.int(1, channels)))
    for (let channel = 0; channel < channels; channel += 1) {
      const values: [string, FieldValue][] = CHANNEL_MEMBERS[instr]!.map((member) => {
        const key = `${member}:${channel}`
        return [key, changed.has(channel) ? device.fresh.float() : device.get(key)!]
      })
      for (const [key, value] of values) {
        setSensorChannelField(edited.sensor, type, channel, key.split(':')[0]!, value)
        written.set(key, value)
      }
      if (changed.has(channel)) fields.push(field(instr, channel, values))
    }
  }
  return saveOperation(session, 'sensor channels', fields.map(changeOf), edited, fields, written)
}

/** Line settings of the DTU's ports. */
export function portSave(session: Session): Operation {
  const { device, random } = session
  const edited = deviceTree(device.kind.type)
  const pairs = [...Array(device.kind.ports).keys()].flatMap((port) => Object.keys(PORT_MEMBERS).map((instr) => [Number(instr), port] as const))
  const fields = random.subset(pairs, random.int(1, 4)).map(([instr, port]) => {
    const member = PORT_MEMBERS[instr]! as 'baud'
    edited.uart.cfg[port]![member] = device.fresh.byte(member)
    return field(instr, port, [[`${member}:${port}`, edited.uart.cfg[port]![member]]])
  })
  return saveOperation(session, 'ports', fields.map(changeOf), edited, fields, new Map(fields.flatMap(({ values }) => values)))
}

/** Script slots of the DTU: their content, sometimes with their period. */
export function scriptSave(session: Session): Operation {
  const { device, random } = session
  const edited = deviceTree(device.kind.type)
  const slots = random.subset([...Array(device.kind.slots).keys()].slice(1), random.int(1, 10))
  const fields: SavedField[] = []
  for (const slot of slots) {
    const entry = { ...edited.script[slot]!, script: device.fresh.script(slot), hex: '' }
    fields.push(field(Command.ItermScript, slot, [[`script:${slot}`, entry.script]]))
    if (random.chance(0.5)) {
      entry.period = device.fresh.u24('slot_period', 100, 86400)
      fields.push(field(Command.ItermPeriod, slot, [[`slot_period:${slot}`, entry.period]]))
    }
    edited.script[slot] = entry
  }
  return saveOperation(session, 'script slots', fields.map(changeOf), edited, fields, new Map(fields.flatMap(({ values }) => values)))
}

/** How often a session opens with the Bluetooth page's wake and read, and how often the device sleeps before the page wakes it. */
const OPENING_WAKE_CHANCE = 0.5
const ASLEEP_CHANCE = 0.7

/** The next operation: a whole read first for a new session (plain, or after the page's wakes), then as the weights say. */
export function drawOperation(session: Session, first: boolean): Operation {
  const { random, device } = session
  const wakeAndRead = () => wakeAndReadOperation(session, random.chance(ASLEEP_CHANCE))
  if (first) return random.chance(OPENING_WAKE_CHANCE) ? wakeAndRead() : readOperation(session)
  const sensor = device.kind.channels > 0
  const draw = random.weighted<() => Operation>([
    [() => readOperation(session), 2],
    [() => heartbeatOperation(session), 4],
    [() => singleSave(session), 1.5],
    [() => (sensor ? channelSave(session) : portSave(session)), 2],
    [() => (sensor ? channelSave(session) : scriptSave(session)), sensor ? 1 : 2],
    [() => lifecycleOperation(session, false), 1.5],
    [() => lifecycleOperation(session, true), 1],
    [() => scanOperation(session), 1.5],
    [wakeAndRead, 0.5],
  ])
  return draw()
}
