// How a configuration page keeps the user's edits across a new read of the device, and how it
// decides whether anything is waiting to be saved.
import { isRtuType } from '../../params/families'
import { normalizeRtuConfigView } from '../../params/rtuConfigView'

type Tree = Record<string, unknown>

const isPlainObject = (value: unknown): value is Tree =>
  typeof value === 'object' && value !== null && !Array.isArray(value) && Object.getPrototypeOf(value) === Object.prototype

const copy = <T>(value: T): T => (value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T))

export function deepEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((item, i) => deepEqual(item, b[i]))
  if (isPlainObject(a) && isPlainObject(b)) {
    const keys = Object.keys(a)
    return keys.length === Object.keys(b).length && keys.every((key) => Object.hasOwn(b, key) && deepEqual(a[key], b[key]))
  }
  return false
}

const LEFT_OUT = Symbol('left out')

function merge(edited: unknown, baseline: unknown, fresh: unknown, present: boolean): unknown {
  if (!present) return deepEqual(edited, baseline) ? LEFT_OUT : copy(edited)
  if (Array.isArray(fresh) && Array.isArray(edited) && Array.isArray(baseline)) {
    const length = Math.max(fresh.length, edited.length, baseline.length)
    const list: unknown[] = []
    for (let i = 0; i < length; i += 1) {
      const item = merge(edited[i], baseline[i], fresh[i], i < fresh.length)
      if (item !== LEFT_OUT) list[i] = item
      else list.length = i + 1
    }
    return list
  }
  if (isPlainObject(fresh) && isPlainObject(edited) && isPlainObject(baseline)) {
    const result: Tree = {}
    for (const key of new Set([...Object.keys(fresh), ...Object.keys(edited), ...Object.keys(baseline)])) {
      const member = merge(edited[key], baseline[key], fresh[key], Object.hasOwn(fresh, key))
      if (member !== LEFT_OUT) result[key] = member
    }
    return result
  }
  return deepEqual(edited, baseline) ? copy(fresh) : copy(edited)
}

/**
 * The edited tree over a fresh read: a value the user changed (edited differs from baseline)
 * survives, every other value takes the device's new one; the baseline becomes the fresh tree.
 */
export function mergeEditedConfig(edited: unknown, baseline: unknown, fresh: unknown): { config: Tree; configOld: Tree } {
  const config = merge(edited, baseline, fresh, true)
  return { config: (isPlainObject(config) ? config : {}) as Tree, configOld: (copy(fresh) ?? {}) as Tree }
}

/**
 * The edited tree after a save: every value the device changed during the save (fresh differs
 * from the tree before it) is the device's, every other value keeps the edit, so a set the device
 * did not take stays pending; the baseline becomes the fresh tree.
 */
export function keepSavedValues(edited: unknown, before: unknown, fresh: unknown): { config: Tree; configOld: Tree } {
  // The same three-way merge with the roles turned: here the device's change wins over the edit.
  const config = merge(fresh, before, edited, true)
  return { config: (isPlainObject(config) ? config : {}) as Tree, configOld: (copy(fresh) ?? {}) as Tree }
}

const RTU_MEMBERS = ['heartbeat_interval', 'relays', 'analogs', 'inputs', 'script', 'script_events', 'uart'] as const

/** A copy to compare: without the page's own cast mode, RTU members in their device form. */
export function normalizeConfigForCompare(deviceType: unknown, tree: unknown): Tree {
  const result = (copy(tree) ?? {}) as Tree
  if (isPlainObject(result.lorawan)) delete result.lorawan.cast_mode
  if (isRtuType(deviceType)) {
    const form = normalizeRtuConfigView(result, deviceType) as unknown as Tree
    for (const member of RTU_MEMBERS) result[member] = form[member]
  }
  return result
}

export function hasPendingChanges(deviceType: unknown, config: unknown, configOld: unknown): boolean {
  try {
    return JSON.stringify(normalizeConfigForCompare(deviceType, config)) !== JSON.stringify(normalizeConfigForCompare(deviceType, configOld))
  } catch {
    return false
  }
}
