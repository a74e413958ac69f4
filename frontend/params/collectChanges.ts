// The writes a save needs: the edited tree compared with the device's, field by field along the
// field schema, then the RTU records in their comparable form. Each instruction and index is
// written once, carrying the labels of every field that asked for it (an RTU record's, those of
// its fields that differ, as its settings dialog names them).

import { Command } from '../protocol/commands'
import { getByPath } from '../shell/utils/dataPath'
import { isTextWithinBytes } from '../shell/utils/hexText'
import { getDtuScriptCount, getDtuSerialPorts } from './dtuCapabilities'
import { isDtuType, isNotDtuOrRtuType, isRtuType } from './families'
import { SCRIPT_SLOT_INSTRUCTIONS, UART_LINE_INSTRUCTIONS } from './fieldScope'
import { supportsMulticastTxSchedule } from './protocolVersion'
import { getRtuCapabilities } from './rtuCapabilities'
import { LINKAGE_RULE_COUNT, rtuComparableForm, type RtuComparableForm } from './rtuComparableForm'
import {
  ANALOG_FIELD_LABELS,
  changedFieldLabels,
  HEARTBEAT_INTERVAL_LABEL,
  INPUT_FIELD_LABELS,
  LINKAGE_RULE_LABEL,
  relayFieldLabels,
  SCRIPT_EVENT_LABEL,
  SCRIPT_FIELD_LABELS,
} from './rtuFieldLabels'
import { ScriptPort } from './scriptPort'
import { sensorChannelCount, sensorChannelIndex } from './sensorChannelKeys'

export interface ConfigChange {
  instr: Command
  index: number
  labels?: string[]
}

type SchemaNode = Record<string, unknown>

const GROUP_HEADER_KEY = '_group'
const SENSOR_SUB_VALUES: readonly [string, Command][] = [
  ['up', Command.UpDown],
  ['down', Command.UpDown],
  ['vtp', Command.Bias],
  ['k', Command.Liner],
  ['b', Command.Liner],
]

/** The number inside a data path's first pair of square brackets, else 0. */
export function dataPathIndex(path: string): number {
  const match = /\[(\d+)\]/.exec(path)
  return match ? Number(match[1]) : 0
}

function deviceTypeOf(tree: unknown): number | undefined {
  const type = getByPath(tree, 'info.dev_type')
  return typeof type === 'number' ? type : undefined
}

const isObject = (value: unknown): value is SchemaNode => typeof value === 'object' && value !== null && !Array.isArray(value)

class ChangeList {
  readonly changes: ConfigChange[] = []

  add(instr: Command, index: number, label?: string): void {
    const existing = this.changes.find((change) => change.instr === instr && change.index === index)
    if (!existing) {
      this.changes.push(label ? { instr, index, labels: [label] } : { instr, index })
    } else if (label && !existing.labels?.includes(label)) {
      existing.labels = [...(existing.labels ?? []), label]
    }
  }
}

interface Comparison {
  device: unknown
  edited: unknown
  deviceType: number
  list: ChangeList
}

function entryLabel(entry: SchemaNode, comparison: Comparison): string | undefined {
  const label = entry.label
  if (typeof label === 'string') return label
  if (typeof label === 'function') {
    const computed: unknown = label(comparison.edited, comparison.deviceType)
    return typeof computed === 'string' ? computed : undefined
  }
  return undefined
}

const differs = (comparison: Comparison, path: string) => getByPath(comparison.device, path) !== getByPath(comparison.edited, path)

function collectSensorEntry(entry: SchemaNode, comparison: Comparison): void {
  const path = typeof entry.dataPath === 'string' ? entry.dataPath : ''
  const channelKey = path.startsWith('sensor.') ? path.slice('sensor.'.length) : ''
  if (sensorChannelIndex(comparison.deviceType, channelKey) === -1) return
  for (const [name, instruction] of SENSOR_SUB_VALUES) {
    const sub = entry[name]
    if (!isObject(sub)) continue
    const subPath = typeof sub.dataPath === 'string' ? sub.dataPath : `${path}.${name}`
    if (!differs(comparison, subPath)) continue
    // Thresholds, line and bias are written for every channel of the type at once.
    for (let channel = 0; channel < sensorChannelCount(comparison.deviceType); channel += 1) {
      comparison.list.add(instruction, channel)
    }
  }
}

function skippedForDevice(instruction: number, path: string, comparison: Comparison): boolean {
  const { deviceType, edited } = comparison
  if (instruction === Command.MulticastTxSchedule && !supportsMulticastTxSchedule(edited)) return true
  if (instruction === Command.SleepEnable && !isNotDtuOrRtuType(deviceType)) return true
  if (!isDtuType(deviceType)) return false
  const index = dataPathIndex(path)
  if (path.startsWith('uart.cfg') && UART_LINE_INSTRUCTIONS.includes(instruction)) {
    const port = index === 0 ? ScriptPort.RS485 : ScriptPort.RS232
    return !getDtuSerialPorts(deviceType).includes(port)
  }
  return SCRIPT_SLOT_INSTRUCTIONS.includes(instruction) && index >= getDtuScriptCount(deviceType)
}

/** A text shorter than its entry's minimum (an emptied name) is no value to write: the device keeps its own. */
function isTextBelowMinimum(entry: SchemaNode, value: unknown): boolean {
  return entry.type === 'text' && typeof entry.min === 'number' && !isTextWithinBytes(typeof value === 'string' ? value : '', entry.min)
}

function collectEntry(entry: SchemaNode, comparison: Comparison): void {
  const instruction = entry.instruction as Command
  if (instruction === Command.SensorData) return collectSensorEntry(entry, comparison)
  const path = entry.dataPath
  if (typeof path !== 'string' || path === '') return
  if (skippedForDevice(instruction, path, comparison)) return
  if (isTextBelowMinimum(entry, getByPath(comparison.edited, path))) return
  if (differs(comparison, path)) comparison.list.add(instruction, dataPathIndex(path), entryLabel(entry, comparison))
}

function walk(node: SchemaNode, comparison: Comparison): void {
  for (const [key, child] of Object.entries(node)) {
    if (key === GROUP_HEADER_KEY || !isObject(child)) continue
    // Whole-number keys hold one device type's own entries.
    if (/^\d+$/.test(key)) {
      if (Number(key) === comparison.deviceType) walk(child, comparison)
      continue
    }
    if (typeof child.instruction === 'number') collectEntry(child, comparison)
    else walk(child, comparison)
  }
}

const same = (left: unknown, right: unknown) => JSON.stringify(left) === JSON.stringify(right)

function collectRtuChanges(device: RtuComparableForm, edited: RtuComparableForm, deviceType: number, list: ChangeList): void {
  const capabilities = getRtuCapabilities(deviceType)
  /** A record written whole, labelled with each of its fields that differ. */
  const addRecord = <T extends object>(instr: Command, index: number, before: T, after: T, labels: Readonly<Record<keyof T, string>>) => {
    for (const label of changedFieldLabels(before, after, labels)) list.add(instr, index, label)
  }
  if (device.heartbeat_interval !== edited.heartbeat_interval) list.add(Command.RtuBase, 0, HEARTBEAT_INTERVAL_LABEL)
  for (const slot of capabilities.outputSlots) {
    addRecord(Command.RtuRelayGeneral, slot, device.relays[slot].general, edited.relays[slot].general, relayFieldLabels(capabilities))
    edited.relays[slot].rules.forEach((rule, index) => {
      if (!same(device.relays[slot].rules[index], rule)) list.add(Command.RtuRelayLinkage, slot * LINKAGE_RULE_COUNT + index, LINKAGE_RULE_LABEL)
    })
  }
  for (const slot of capabilities.analogSlots) addRecord(Command.RtuAnalog, slot, device.analogs[slot], edited.analogs[slot], ANALOG_FIELD_LABELS)
  for (const slot of capabilities.inputSlots) addRecord(Command.RtuInput, slot, device.inputs[slot], edited.inputs[slot], INPUT_FIELD_LABELS)
  // Slot 0 carries the heartbeat packet and is never written from here.
  for (let slot = 1; slot < capabilities.scriptCount; slot += 1) {
    const before = device.script[slot]
    const after = edited.script[slot]
    if (before.is_open !== after.is_open) list.add(Command.ItermSwitch, slot, SCRIPT_FIELD_LABELS.is_open)
    if (before.port !== after.port) list.add(Command.ItermPort, slot, SCRIPT_FIELD_LABELS.port)
    if (before.period !== after.period) list.add(Command.ItermPeriod, slot, SCRIPT_FIELD_LABELS.period)
    if (before.hex !== after.hex || before.script !== after.script) list.add(Command.ItermScript, slot, SCRIPT_FIELD_LABELS.script)
    if (!same(device.script_events[slot], edited.script_events[slot])) list.add(Command.ItermRemoteInoutput, slot, SCRIPT_EVENT_LABEL)
  }
}

/**
 * The writes that turn `device` into `edited`, in the order the schemas list their fields (the
 * overview fields first, then the field schema), then the RTU records.
 */
export function collectChanges(device: unknown, edited: unknown, schemas: readonly SchemaNode[]): ConfigChange[] {
  const deviceType = deviceTypeOf(edited) ?? deviceTypeOf(device) ?? 0
  const comparison: Comparison = { device, edited, deviceType, list: new ChangeList() }
  for (const schema of schemas) walk(schema, comparison)
  if (isRtuType(deviceType)) {
    const loose = (tree: unknown) => (isObject(tree) ? tree : undefined)
    collectRtuChanges(rtuComparableForm(loose(device)), rtuComparableForm(loose(edited)), deviceType, comparison.list)
  }
  return comparison.list.changes
}
