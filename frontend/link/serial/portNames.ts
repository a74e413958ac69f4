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

/** Port names in the order a person reads them: COM3 before COM10, ttyUSB2 before ttyUSB10. */
export function comparePortNames(a: string, b: string): number {
  return a.localeCompare(b, 'en', { numeric: true, sensitivity: 'base' })
}

/**
 * Takes a search's answer into the candidate list: it replaces the candidate of its port, or
 * takes its place in port order, so the list reads the same whichever port answered first.
 */
export function placeCandidate(candidates: AutoDetectCandidate[], candidate: AutoDetectCandidate): void {
  const same = candidates.findIndex((known) => known.port === candidate.port)
  if (same >= 0) {
    candidates.splice(same, 1, candidate)
    return
  }
  const after = candidates.findIndex((known) => comparePortNames(known.port, candidate.port) > 0)
  candidates.splice(after < 0 ? candidates.length : after, 0, candidate)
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
