// Matching port names across port lists: a port is the same whatever the case of its name, and
// a Windows name such as "USB Serial (COM3)" is the same as "COM3".

import type { AutoDetectCandidate } from '../transportApi'

export function portNameKey(name: string): string {
  const trimmed = name.trim()
  const comPort = /\bCOM\d+\b/i.exec(trimmed)
  return (comPort ? comPort[0] : trimmed).toUpperCase()
}

export function findListedPort(name: string, list: readonly string[]): string | undefined {
  if (name.trim() === '') return undefined
  const key = portNameKey(name)
  return list.find((listed) => portNameKey(listed) === key)
}

export function pruneAutoDetectCandidates(candidates: readonly AutoDetectCandidate[], list: readonly string[]): AutoDetectCandidate[] {
  return candidates.filter((candidate) => findListedPort(candidate.port, list) !== undefined)
}

/**
 * The form's port after a new port list: the listed spelling of the same port; else the only or
 * first listed port when the form has none (or exactly one port is listed); else nothing, since
 * the port the form named is gone.
 */
export function syncedPort(formPort: string, list: readonly string[]): string {
  const listed = findListedPort(formPort, list)
  if (listed !== undefined) return listed
  if ((formPort === '' && list.length > 0) || list.length === 1) return list[0]
  return ''
}
