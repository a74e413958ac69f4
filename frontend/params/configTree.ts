// Tree operations of the configuration transfer: picking data paths out of a tree, merging a patch
// into a tree and telling an empty group from one that carries values. Everything here treats the
// tree as plain JSON data that may come from a file, so the member names that would reach an
// object's prototype are never read or written.
import { getByPath, setByPath } from '../shell/utils/dataPath'
import { deepCopyRecord } from './partialRecord'

type Loose = Record<string, unknown>

/** Member names that would change an object's prototype when assigned; a file's copy is dropped. */
export const UNSAFE_MEMBER_NAMES: ReadonlySet<string> = new Set(['__proto__', 'constructor', 'prototype'])

export function isPlainRecord(value: unknown): value is Loose {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** A copy of JSON data without any member named like a prototype link, at any depth. */
export function withoutUnsafeMembers(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(withoutUnsafeMembers)
  if (!isPlainRecord(value)) return value
  const copy: Loose = {}
  for (const [name, member] of Object.entries(value)) {
    if (!UNSAFE_MEMBER_NAMES.has(name)) copy[name] = withoutUnsafeMembers(member)
  }
  return copy
}

/** A new tree holding a deep copy of each path's value that the tree defines, at the same path. */
export function pickPaths(tree: unknown, paths: readonly string[]): Loose {
  const picked: Loose = {}
  for (const path of paths) {
    const value = getByPath(tree, path)
    if (value !== undefined) setByPath(picked, path, deepCopyRecord(value))
  }
  return picked
}

/** Removes the value at a path; a list item becomes a hole, which a merge passes over. */
export function removePath(tree: unknown, path: string): void {
  const cut = path.lastIndexOf('.')
  const parent = cut < 0 ? tree : getByPath(tree, path.slice(0, cut))
  const step = path.slice(cut + 1)
  const indexed = /^([^[\]]+)\[(\d+)\]$/.exec(step)
  if (!isPlainRecord(parent)) return
  if (indexed === null) {
    delete parent[step]
    return
  }
  const list = parent[indexed[1] as string]
  if (Array.isArray(list)) delete list[Number(indexed[2])]
}

/** None is empty, so is a list without items and a record whose members are all empty. */
export function isEmptyConfigValue(value: unknown): boolean {
  if (value === undefined || value === null) return true
  if (Array.isArray(value)) return value.length === 0
  if (isPlainRecord(value)) return Object.values(value).every(isEmptyConfigValue)
  return false
}

/**
 * The base with the patch laid over it, both left untouched: lists merge item by item (holes and
 * nulls in the patch keep the base's item), records member by member, anything else replaces.
 */
export function deepMergeConfig(base: unknown, patch: unknown): unknown {
  if (Array.isArray(patch)) {
    const merged = Array.isArray(base) ? deepCopyRecord(base) : []
    patch.forEach((item, index) => {
      if (item !== undefined && item !== null) merged[index] = deepMergeConfig(merged[index], item)
    })
    return merged
  }
  if (!isPlainRecord(patch)) return patch
  const merged: Loose = isPlainRecord(base) ? (deepCopyRecord(base) as Loose) : {}
  for (const [name, member] of Object.entries(patch)) {
    if (!UNSAFE_MEMBER_NAMES.has(name)) merged[name] = deepMergeConfig(merged[name], member)
  }
  return merged
}
