import { describe, expect, it } from 'vitest'

import type { AutoDetectCandidate } from '../transportApi'
import { findListedPort, placeCandidate, syncedPort } from './portNames'

describe('port names', () => {
  it.each([
    ['', ['COM3'], 'COM3'],
    ['com3 (USB)', ['COM3', 'COM4'], 'COM3'],
    ['COM9', ['COM3', 'COM4'], ''],
    ['COM9', ['COM3'], 'COM3'],
    ['/dev/ttyUSB1', ['/dev/ttyUSB0', '/dev/ttyUSB1'], '/dev/ttyUSB1'],
    ['', [], ''],
  ])('the form port %j with the list %j becomes %j', (formPort, list, expected) => {
    expect(syncedPort(formPort, list)).toBe(expected)
  })

  it('finds nothing for an empty name', () => {
    expect(findListedPort('  ', ['COM3'])).toBeUndefined()
  })

  it.each([
    [['COM10', 'COM3', '/dev/ttyUSB0'], ['/dev/ttyUSB0', 'COM3', 'COM10']],
    [['COM3', '/dev/ttyUSB0', 'COM10'], ['/dev/ttyUSB0', 'COM3', 'COM10']],
    [['/dev/ttyUSB10', '/dev/ttyUSB2', '/dev/ttyACM0'], ['/dev/ttyACM0', '/dev/ttyUSB2', '/dev/ttyUSB10']],
  ])('lists candidates answering from %j in port order', (answers, expected) => {
    const candidates: AutoDetectCandidate[] = []
    for (const port of answers) placeCandidate(candidates, { port, baud: 115200 } as AutoDetectCandidate)
    expect(candidates.map((candidate) => candidate.port)).toEqual(expected)
  })

  it('replaces the candidate of a port that answers again, in its place', () => {
    const candidates = [{ port: 'COM3', baud: 9600 }, { port: 'COM4', baud: 9600 }] as AutoDetectCandidate[]
    placeCandidate(candidates, { port: 'COM3', baud: 115200 } as AutoDetectCandidate)
    expect(candidates).toEqual([{ port: 'COM3', baud: 115200 }, { port: 'COM4', baud: 9600 }])
  })
})
