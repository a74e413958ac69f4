// Which data paths an import may write on a device type, and what a value at each must look like.
// The paths come from the field schema (entries that an instruction writes and the user may edit),
// from the RTU's I/O slots and from the serial ports a DTU has; a file may hold anything, so every
// value is checked against its entry before it reaches the device.
import { getByPath } from '../shell/utils/dataPath'
import { isHexText, isTextWithinBytes } from '../shell/utils/hexText'
import { deepMergeConfig, isPlainRecord } from './configTree'
import { getDtuSerialPorts } from './dtuCapabilities'
import { isDtuType, isRtuType } from './families'
import { getRtuCapabilities } from './rtuCapabilities'
import { rtuComparableForm } from './rtuComparableForm'
import { ScriptPort } from './scriptPort'

/** The members of a schema entry that decide whether and how it may be imported. */
export interface ImportSchemaEntry {
  type?: string
  cardType?: string
  min?: number
  max?: number
  size?: number
  options?: unknown
  instruction?: unknown
  dataPath?: string
  readonly?: unknown
  hidden?: unknown
  deviceTypes?: readonly number[]
  _group?: { devices?: readonly number[]; hidden?: unknown }
}

/**
 * The field schema as the import sees it: the trees to walk (the overview fields, then the field
 * schema) and the evaluator of their hiding rules for a tree and a device type.
 */
export interface ImportSchema {
  roots: readonly object[]
  evaluateRule: (rule: unknown, config: unknown, deviceType: number) => boolean
}

/** Answers the value the device may be given for a path, or undefined when the value is unfit. */
export type ImportValueCheck = (value: unknown) => unknown

const SCRIPT_PAYLOAD_MAX_BYTES = 40
const SCRIPT_PERIOD_RANGE = { min: 1, max: 86400 }
const STATIC_RULE_KEYS = ['deviceTypeIn', 'deviceTypeNotIn', 'featureMissing', 'featureHas']

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)
const keep = (fits: boolean, value: unknown) => (fits ? value : undefined)

function inRange(value: unknown, min?: number, max?: number): boolean {
  return isFiniteNumber(value) && (min === undefined || value >= min) && (max === undefined || value <= max)
}

function isHexOfBytes(value: unknown, bytes: number | undefined, exact: boolean): boolean {
  if (typeof value !== 'string') return false
  if (value === '') return !exact || bytes === 0
  if (!isHexText(value) || /\s/.test(value)) return false
  if (bytes === undefined) return true
  return exact ? value.length === bytes * 2 : value.length <= bytes * 2
}

function resolve(member: unknown, config: unknown, deviceType: number): unknown {
  return typeof member === 'function' ? (member as (c: unknown, t: number) => unknown)(config, deviceType) : member
}

function enabledOptionValues(entry: ImportSchemaEntry, config: unknown, deviceType: number): unknown[] | undefined {
  const options = resolve(entry.options, config, deviceType)
  if (!Array.isArray(options)) return undefined
  return options.filter((option) => isPlainRecord(option) && option.disabled !== true).map((option) => (option as { value: unknown }).value)
}

function optionCheck(entry: ImportSchemaEntry, config: unknown, deviceType: number): ImportValueCheck {
  const allowed = enabledOptionValues(entry, config, deviceType)
  return (value) => keep(allowed !== undefined && allowed.includes(value), value)
}

/** The check of a schema entry's value by the entry's kind. */
function entryCheck(entry: ImportSchemaEntry, config: unknown, deviceType: number): ImportValueCheck {
  switch (entry.type) {
    case 'number':
      return (value) => keep(inRange(value, entry.min, entry.max), value)
    case 'select':
    case 'toggle':
      return optionCheck(entry, config, deviceType)
    case 'switch':
      return (value) => keep(typeof value === 'boolean', value)
    case 'hex':
      return (value) => keep(isHexOfBytes(value, entry.size, true), value)
    case 'card':
      if (entry.cardType === 'script-editor') return (value) => keep(isHexOfBytes(value, entry.size || SCRIPT_PAYLOAD_MAX_BYTES, false), value)
      return entry.options === undefined ? (value) => value : optionCheck(entry, config, deviceType)
    case 'text':
      // Below its minimum (an empty name) a text would leave the device without one.
      return (value) => keep(isTextWithinBytes(value, entry.min, entry.size), value)
    case undefined:
      // A group entry: its own value is a record whose fields have entries of their own.
      return (value) => keep(isPlainRecord(value), value)
    default:
      return (value) => value
  }
}

function isStaticRule(rule: unknown): boolean {
  if (!isPlainRecord(rule)) return false
  if (Array.isArray(rule.any)) return rule.any.every(isStaticRule)
  if (Array.isArray(rule.all)) return rule.all.every(isStaticRule)
  return STATIC_RULE_KEYS.some((key) => key in rule)
}

const excludes = (list: unknown, type: number) => Array.isArray(list) && list.length > 0 && !list.includes(type)
const isIntegerKey = (key: string) => /^-?\d+$/.test(key) && String(Number(key)) === key

interface Walk {
  schema: ImportSchema
  context: unknown
  deviceType: number
  found: Map<string, ImportValueCheck>
}

function isSkipped(entry: ImportSchemaEntry, walk: Walk): boolean {
  const { schema, context, deviceType } = walk
  const holds = (rule: unknown) => schema.evaluateRule(rule, context, deviceType)
  if (excludes(entry.deviceTypes, deviceType)) return true
  const group = isPlainRecord(entry._group) ? entry._group : undefined
  if (group && excludes(group.devices, deviceType)) return true
  if (isStaticRule(entry.hidden) && holds(entry.hidden)) return true
  if (group && isStaticRule(group.hidden) && holds(group.hidden)) return true
  if (typeof entry.hidden === 'function' && isPerSlotPath(entry.dataPath) && holds(entry.hidden)) return true
  // A group of one script slot or serial port that a model lacks hides as a whole.
  return group !== undefined && typeof group.hidden === 'function' && holdsPerSlotGroup(entry) && holds(group.hidden)
}

const isPerSlotPath = (path: unknown) => typeof path === 'string' && (path.startsWith('script[') || path.startsWith('uart.cfg['))

function holdsPerSlotGroup(node: ImportSchemaEntry): boolean {
  return Object.values(node).some((member) => isPlainRecord(member) && isPerSlotPath(member.dataPath))
}

function walkNode(node: Record<string, unknown>, underInstruction: boolean, walk: Walk): void {
  for (const [key, member] of Object.entries(node)) {
    if (key === '_group' || !isPlainRecord(member)) continue
    if (isIntegerKey(key)) {
      if (Number(key) === walk.deviceType) walkNode(member, underInstruction, walk)
      continue
    }
    const entry = member as ImportSchemaEntry
    if (isSkipped(entry, walk)) continue
    const written = underInstruction || entry.instruction !== undefined
    if (written && typeof entry.dataPath === 'string' && entry.readonly !== true && !walk.found.has(entry.dataPath)) {
      walk.found.set(entry.dataPath, entryCheck(entry, walk.context, walk.deviceType))
    }
    walkNode(member, written, walk)
  }
}

const booleanCheck: ImportValueCheck = (value) => keep(typeof value === 'boolean', value)
const countCheck: ImportValueCheck = (value) => keep(Number.isInteger(value) && (value as number) >= 0, value)

/** An RTU record goes to the device in the form the device would store it in. */
function rtuRecordCheck(list: 'relays' | 'analogs' | 'inputs' | 'script_events', slot: number): ImportValueCheck {
  return (value) => {
    if (!isPlainRecord(value)) return undefined
    const items: unknown[] = []
    items[slot] = value
    const form = rtuComparableForm({ [list]: items })
    if (list !== 'relays') return form[list][slot]
    const { general, rules } = form.relays[slot] as (typeof form.relays)[number]
    return { ...general, rules }
  }
}

function rtuPaths(deviceType: number, found: Map<string, ImportValueCheck>): void {
  const add = (path: string, check: ImportValueCheck) => {
    if (!found.has(path)) found.set(path, check)
  }
  const capabilities = getRtuCapabilities(deviceType)
  add('heartbeat_interval', (value) => keep(inRange(value, 1) && Number.isInteger(value), value))
  for (const slot of capabilities.outputSlots) add(`relays[${slot}]`, rtuRecordCheck('relays', slot))
  for (const slot of capabilities.analogSlots) add(`analogs[${slot}]`, rtuRecordCheck('analogs', slot))
  for (const slot of capabilities.inputSlots) add(`inputs[${slot}]`, rtuRecordCheck('inputs', slot))
  for (let slot = 1; slot < capabilities.scriptCount; slot += 1) {
    add(`script[${slot}].script`, (value) => keep(isTextWithinBytes(value, 0, SCRIPT_PAYLOAD_MAX_BYTES), value))
    add(`script[${slot}].hex`, (value) => keep(isHexOfBytes(value, SCRIPT_PAYLOAD_MAX_BYTES, false), value))
    add(`script[${slot}].is_open`, booleanCheck)
    add(`script[${slot}].period`, (value) => keep(inRange(value, SCRIPT_PERIOD_RANGE.min, SCRIPT_PERIOD_RANGE.max), value))
    add(`script[${slot}].port`, (value) => keep(Object.values(ScriptPort).includes(value as ScriptPort), value))
    add(`script_events[${slot}]`, rtuRecordCheck('script_events', slot))
  }
}

function dtuPaths(deviceType: number, found: Map<string, ImportValueCheck>): void {
  const ports = getDtuSerialPorts(deviceType)
  const portsByIndex = [ScriptPort.RS485, ScriptPort.RS232]
  portsByIndex.forEach((port, index) => {
    if (!ports.includes(port)) return
    const checks: Record<string, ImportValueCheck> = {
      baud: (value) => keep(Number.isInteger(value) && (value as number) > 0, value),
      data: countCheck,
      stop: countCheck,
      parity: countCheck,
    }
    for (const [member, check] of Object.entries(checks)) {
      const path = `uart.cfg[${index}].${member}`
      if (!found.has(path)) found.set(path, check)
    }
  })
}

/** The device type an import is for: the given one, else the tree's, else 0. */
export function importDeviceType(current: unknown, deviceType: unknown): number {
  const type = deviceType ?? getByPath(current, 'info.dev_type')
  return isFiniteNumber(type) ? type : 0
}

/** Each path an import may write for the device type, in first-seen order, with its value check. */
export function importableConfigChecks(current: unknown, deviceType: unknown, schema: ImportSchema): Map<string, ImportValueCheck> {
  const type = importDeviceType(current, deviceType)
  const walk: Walk = { schema, context: deepMergeConfig(current, { info: { dev_type: type } }), deviceType: type, found: new Map() }
  for (const root of schema.roots) walkNode(root as Record<string, unknown>, false, walk)
  if (isRtuType(type)) rtuPaths(type, walk.found)
  if (isDtuType(type)) dtuPaths(type, walk.found)
  return walk.found
}

export function getImportableConfigPaths(current: unknown, deviceType: unknown, schema: ImportSchema): string[] {
  return [...importableConfigChecks(current, deviceType, schema).keys()]
}
