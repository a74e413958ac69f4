import { describe, expect, it } from 'vitest'

import { findListedPort, syncedPort } from './portNames'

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
})
