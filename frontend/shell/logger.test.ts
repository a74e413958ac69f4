import { createApp } from 'vue'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { invoke } from './bridge'
import { $log, formatLogLine, LOG_BATCH_LIMIT, LOG_CALL_LIMIT, LOG_COMMAND, LOG_LEVELS, LOG_QUEUE_LIMIT } from './logger'

vi.mock('./bridge', () => ({ invoke: vi.fn() }))
const invokeMock = vi.mocked(invoke)
/** The messages of each log call: a lone line or the lines sent together. */
const sentCalls = () =>
  invokeMock.mock.calls.map(([, args]) => {
    const { lines, message } = args as { lines?: { message: string }[]; message?: string }
    return lines ? lines.map((line) => line.message) : [message]
  })

beforeEach(() => {
  invokeMock.mockReset().mockResolvedValue(null)
})

describe('log line formatting', () => {
  it('joins plain values with single blanks', () => {
    expect(formatLogLine('text', 42, true, null, undefined)).toBe('text 42 true null undefined')
  })

  it('writes records and lists as JSON indented by two', () => {
    expect(formatLogLine({ a: 1, b: [2] })).toBe('{\n  "a": 1,\n  "b": [\n    2\n  ]\n}')
  })

  it.each([
    {
      name: 'a self-reference',
      make: () => {
        const o: Record<string, unknown> = {}
        o.self = o
        return o
      },
    },
    {
      name: 'a cycle through a member',
      make: () => {
        const a: Record<string, unknown> = {}
        a.b = { a }
        return a
      },
    },
  ])('gives [Complex Object] for $name', ({ make }) => {
    expect(formatLogLine(make())).toBe('[Complex Object]')
  })

  it('falls back to the own members when the own JSON conversion fails', () => {
    class Odd {
      x = 1
      toJSON(): never {
        throw new Error('no')
      }
    }
    expect(formatLogLine(new Odd())).toBe('{\n  "x": 1\n}')
  })

  it('writes any error as "Error: " with its message and stack', () => {
    const error = new TypeError('bad input')
    expect(formatLogLine(error)).toBe(`Error: bad input\n${error.stack}`)
    expect(error.stack).toMatch(/^TypeError/)
  })

  it('writes a date with T and the local offset', () => {
    expect(formatLogLine(new Date(2024, 0, 2, 3, 4, 5, 6))).toMatch(/^2024-01-02T03:04:05\.006[+-]\d\d:\d\d$/)
  })
})

describe('sending', () => {
  it.each([
    { method: 'trace', level: 1 },
    { method: 'debug', level: 2 },
    { method: 'info', level: 3 },
    { method: 'warn', level: 4 },
    { method: 'error', level: 5 },
  ] as const)('$method sends level $level with the line and a location', ({ method, level }) => {
    $log[method]('Update found:', '1.2.0')
    expect(invokeMock).toHaveBeenCalledTimes(1)
    const [command, args] = invokeMock.mock.calls[0] as [string, Record<string, unknown>]
    expect(command).toBe(LOG_COMMAND)
    expect(args.level).toBe(level)
    expect(args.message).toBe('Update found: 1.2.0')
    expect(args.location).toMatch(/@.+:\d+:\d+$/)
    expect(Object.keys(args).sort()).toEqual(['level', 'location', 'message'])
  })

  it('sends one call at a time, in call order, the lines that waited meanwhile together, also after a failed one', async () => {
    const answers: (() => void)[] = []
    invokeMock.mockImplementation(() => new Promise((resolve, reject) => answers.push(answers.length === 0 ? () => reject('gone') : () => resolve(null))))
    vi.spyOn(console, 'error').mockImplementation(() => {})
    $log.info('one')
    $log.info('two')
    $log.warn('three')
    expect(sentCalls()).toEqual([['one']])
    answers[0]!()
    await vi.waitFor(() => expect(sentCalls()).toEqual([['one'], ['two', 'three']]))
    const [, batch] = invokeMock.mock.calls[1] as [string, { lines: { level: number; message: string }[] }]
    expect(batch.lines.map((line) => line.level)).toEqual([LOG_LEVELS.info, LOG_LEVELS.warn])
    $log.info('four')
    expect(sentCalls()).toHaveLength(2)
    answers[1]!()
    await vi.waitFor(() => expect(sentCalls()).toEqual([['one'], ['two', 'three'], ['four']]))
    answers[2]!()
  })

  it('sends at most a batch of lines per call', async () => {
    let answer: () => void = () => {}
    invokeMock.mockImplementationOnce(() => new Promise((resolve) => (answer = () => resolve(null))))
    $log.info('first')
    for (let n = 0; n < LOG_BATCH_LIMIT.lines + 1; n += 1) $log.info(`line ${n}`)
    answer()
    await vi.waitFor(() => expect(sentCalls()).toHaveLength(3))
    expect(sentCalls().map((messages) => messages.length)).toEqual([1, LOG_BATCH_LIMIT.lines, 1])
    expect(sentCalls().flat()).toEqual(['first', ...Array.from({ length: LOG_BATCH_LIMIT.lines + 1 }, (_, n) => `line ${n}`)])
  })

  it('keeps the newest waiting lines when the back end falls behind, and says how many went', async () => {
    const saved = LOG_QUEUE_LIMIT.lines
    LOG_QUEUE_LIMIT.lines = 3
    try {
      let answer: () => void = () => {}
      invokeMock.mockImplementationOnce(() => new Promise((resolve) => (answer = () => resolve(null))))
      for (const text of ['first', 'a', 'b', 'c', 'd', 'e']) $log.info(text)
      answer()
      await vi.waitFor(() => expect(sentCalls()).toHaveLength(2))
      expect(sentCalls()).toEqual([['first'], ['2 log lines were dropped: the log could not keep up', 'c', 'd', 'e']])
    } finally {
      LOG_QUEUE_LIMIT.lines = saved
    }
  })

  it('gives up a log call that never answers, and sends the next line', async () => {
    vi.useFakeTimers()
    try {
      const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
      invokeMock.mockReturnValueOnce(new Promise(() => {}))
      $log.info('stuck')
      $log.info('next')
      expect(invokeMock).toHaveBeenCalledTimes(1)
      await vi.advanceTimersByTimeAsync(LOG_CALL_LIMIT.ms)
      expect(invokeMock).toHaveBeenCalledTimes(2)
      expect((invokeMock.mock.calls[1]![1] as { message: string }).message).toBe('next')
      expect(consoleError).toHaveBeenCalledTimes(1)
    } finally {
      vi.useRealTimers()
    }
  })

  it('reports a failed log call to the console only, never through itself', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    invokeMock.mockRejectedValue('Command plugin:log|log not allowed by ACL')
    $log.error('first')
    await vi.waitFor(() => expect(consoleError).toHaveBeenCalledTimes(1))
    expect(invokeMock).toHaveBeenCalledTimes(1)
    expect(consoleError.mock.calls[0]).toContain('Command plugin:log|log not allowed by ACL')
  })
})

describe('installed handlers', () => {
  it('reports component errors, window errors and unhandled rejections', async () => {
    const app = createApp({ render: () => null })
    $log.install(app)
    expect(app.config.globalProperties.$log).toBe($log)

    app.config.errorHandler?.(new Error('boom'), null, 'render function')
    window.dispatchEvent(new ErrorEvent('error', { message: 'x is not defined', filename: 'http://a/main.js', lineno: 7 }))
    const rejection = new Event('unhandledrejection') as Event & { reason: unknown }
    rejection.reason = new RangeError('out of range')
    window.dispatchEvent(rejection)

    const messages = () => sentCalls().flat()
    await vi.waitFor(() => expect(messages()).toHaveLength(3))
    expect(messages()).toEqual([
      'Vue错误: boom | render function',
      'JavaScript错误: x is not defined at http://a/main.js:7',
      'Promise错误: RangeError: out of range',
    ])
  })
})
