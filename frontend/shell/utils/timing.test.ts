import { afterEach, describe, expect, it, vi } from 'vitest'
import { errorText } from './errorText'
import { withTimeout } from './timing'

afterEach(() => vi.useRealTimers())

describe('withTimeout', () => {
  it('fails with the message when the timer wins, and passes the value through otherwise', async () => {
    vi.useFakeTimers()
    const slow = withTimeout(new Promise(() => {}), 100, 'too slow')
    const outcome = slow.catch((error: Error) => error.message)
    await vi.advanceTimersByTimeAsync(100)
    expect(await outcome).toBe('too slow')
    await expect(withTimeout(Promise.resolve(7), 100, 'x')).resolves.toBe(7)
  })
})

describe('errorText', () => {
  it.each([
    { reason: '串口未打开', text: '串口未打开' },
    { reason: new TypeError('bad'), text: 'bad' },
    { reason: { code: 1 }, text: '{"code":1}' },
    { reason: undefined, text: 'undefined' },
    { reason: { message: 'from a record' }, text: 'from a record' },
    { reason: 42, fallback: 'connect failed', text: 'connect failed' },
    { reason: 'a text wins', fallback: 'connect failed', text: 'a text wins' },
  ])('gives "$text"', ({ reason, fallback, text }) => {
    expect(errorText(reason, fallback)).toBe(text)
  })
})
