import { describe, expect, it, vi } from 'vitest'
import { formatFileTimestamp, formatIsoTimestamp, formatTimestamp } from './timeText'

const moment = () => new Date(2024, 4, 1, 13, 5, 9, 42)

describe('time texts', () => {
  it('pads every field', () => {
    expect(formatTimestamp(moment())).toBe('2024-05-01 13:05:09.042')
    expect(formatFileTimestamp(moment())).toBe('2024-05-01-13-05-09')
  })

  it.each([
    { offsetMinutes: 330, suffix: '-05:30' },
    { offsetMinutes: -480, suffix: '+08:00' },
    { offsetMinutes: 0, suffix: '+00:00' },
    { offsetMinutes: -345, suffix: '+05:45' },
  ])('writes a zone offset of $offsetMinutes min as $suffix', ({ offsetMinutes, suffix }) => {
    const date = moment()
    vi.spyOn(date, 'getTimezoneOffset').mockReturnValue(offsetMinutes)
    expect(formatIsoTimestamp(date)).toBe(`2024-05-01T13:05:09.042${suffix}`)
  })
})
