import { describe, expect, it } from 'vitest'
import { formatDuration } from './lifecycleSessions'

describe('lifecycle durations', () => {
  it.each([
    { seconds: 0, text: '0s (0d 0h 0m 0s)' },
    { seconds: 3661, text: '3661s (0d 1h 1m 1s)' },
    { seconds: 90061, text: '90061s (1d 1h 1m 1s)' },
    { seconds: 4294967295, text: '4294967295s (49710d 6h 28m 15s)' },
  ])('$seconds s reads $text', ({ seconds, text }) => {
    expect(formatDuration(seconds)).toBe(text)
  })
})
