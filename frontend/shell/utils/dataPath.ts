// Form fields address the parameter tree by data paths such as "uart.cfg[0].baud": members
// joined by ".", each optionally followed by one list index in brackets.

type Container = Record<string, unknown>

function isObject(value: unknown): value is Container {
  return typeof value === 'object' && value !== null
}

/** The value at `path` inside `root`, or undefined when any step of the way is missing. */
export function getByPath(root: unknown, path: string | null | undefined): unknown {
  if (root === null || root === undefined || !path) return undefined
  let current: unknown = root
  for (const segment of path.split('.')) {
    if (current === null || current === undefined) return undefined
    const bracket = segment.indexOf('[')
    if (bracket >= 0 && segment.endsWith(']')) {
      const list = (current as Container)[segment.slice(0, bracket)]
      if (!Array.isArray(list)) return undefined
      // Only the first index counts: "a[0][1]" reads a[0].
      const index = Number.parseInt(segment.slice(bracket + 1).replace(']', ''), 10)
      current = Number.isNaN(index) ? undefined : list[index]
    } else {
      current = (current as Container)[segment]
    }
  }
  return current
}

const SEGMENT = /^([^[\]]+)(?:\[(\d+)\])?$/
/** Paths may come from files; these names would reach an object's prototype instead of a member. */
const PROTOTYPE_NAMES = new Set(['__proto__', 'constructor', 'prototype'])

/**
 * Writes `value` at `path`, creating records (and, for indexed segments, lists) on the way.
 * A malformed segment, or one named like a prototype link, stops the walk without writing; what
 * was created before it stays.
 */
export function setByPath(root: unknown, path: string | null | undefined, value: unknown): void {
  if (!isObject(root) || !path) return
  const segments = path.split('.')
  let current: Container = root
  for (const [position, segment] of segments.entries()) {
    const match = SEGMENT.exec(segment)
    if (match === null) return
    const [, name, indexText] = match as unknown as [string, string, string | undefined]
    if (PROTOTYPE_NAMES.has(name)) return
    const last = position === segments.length - 1
    if (indexText !== undefined) {
      if (!Array.isArray(current[name])) current[name] = []
      const list = current[name] as unknown[]
      const index = Number(indexText)
      if (last) {
        list[index] = value
        return
      }
      if (!isObject(list[index])) list[index] = {}
      current = list[index] as Container
    } else {
      if (last) {
        current[name] = value
        return
      }
      if (!isObject(current[name])) current[name] = {}
      current = current[name] as Container
    }
  }
}
