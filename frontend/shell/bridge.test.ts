import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

type Bridge = typeof import('./bridge')

/** Stands in for the browser's WebSocket; the test plays the server's side. */
class FakeSocket {
  static instances: FakeSocket[] = []
  onopen: ((event: Event) => void) | null = null
  onmessage: ((event: MessageEvent) => void) | null = null
  onclose: ((event: CloseEvent) => void) | null = null
  onerror: ((event: Event) => void) | null = null

  constructor(readonly url: string) {
    FakeSocket.instances.push(this)
  }

  static latest(): FakeSocket {
    const socket = FakeSocket.instances.at(-1)
    if (socket === undefined) throw new Error('no socket was opened')
    return socket
  }

  acceptConnection() {
    this.onopen?.(new Event('open'))
  }

  send(message: unknown) {
    this.onmessage?.({ data: typeof message === 'string' ? message : JSON.stringify(message) } as MessageEvent)
  }

  drop() {
    this.onclose?.(new CloseEvent('close'))
  }
}

/** The bridge reads the address once, when it is loaded, as on a real page. */
async function loadBridgeAt(address: string): Promise<Bridge> {
  window.history.replaceState(null, '', address)
  vi.resetModules()
  return import('./bridge')
}

function answer(status: number, body: string) {
  return vi.fn(async () => new Response(body, { status }))
}

async function settled<T>(promise: Promise<T>): Promise<{ value?: T; reason?: unknown }> {
  return promise.then(
    (value) => ({ value }),
    (reason: unknown) => ({ reason }),
  )
}

beforeEach(() => {
  window.sessionStorage.clear()
  delete window.__ZELVOFT_SHELL__
  FakeSocket.instances = []
  vi.stubGlobal('WebSocket', FakeSocket)
})

afterEach(() => {
  vi.useRealTimers()
})

describe('the loopback door', () => {
  it('posts the command with the token and the arguments as JSON', async () => {
    const fetchMock = answer(200, '{"connected":true}')
    vi.stubGlobal('fetch', fetchMock)
    const bridge = await loadBridgeAt('/?token=s3cr%2Ft')

    const value = await bridge.invoke('transport_status', { source: 'Serial' })

    expect(value).toEqual({ connected: true })
    expect(fetchMock).toHaveBeenCalledTimes(1)
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toBe('/invoke/transport_status')
    expect(init.method).toBe('POST')
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', 'X-Zelvoft-Token': 's3cr/t' })
    expect(JSON.parse(init.body as string)).toEqual({ source: 'Serial' })
  })

  it('sends an empty object when no arguments are given and escapes the command name', async () => {
    const fetchMock = answer(200, 'null')
    vi.stubGlobal('fetch', fetchMock)
    const bridge = await loadBridgeAt('/?token=t')

    await bridge.invoke('odd/name?x')

    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toBe('/invoke/odd%2Fname%3Fx')
    expect(init.body).toBe('{}')
  })

  it.each([
    { status: 200, body: '"windows"', value: 'windows' },
    { status: 200, body: 'null', value: null },
    { status: 200, body: '', value: null },
    { status: 200, body: '[1,2]', value: [1, 2] },
  ])('answers $body for status $status', async ({ status, body, value }) => {
    vi.stubGlobal('fetch', answer(status, body))
    const bridge = await loadBridgeAt('/?token=t')
    await expect(bridge.invoke('get_platform')).resolves.toEqual(value)
  })

  it.each([
    { status: 400, body: '{"error":"串口未打开"}', text: '串口未打开' },
    { status: 400, body: '{"error":""}', text: '' },
    { status: 400, body: 'not json', text: 'transport_send failed with HTTP status 400' },
    { status: 403, body: '{"error":"invalid token"}', text: 'transport_send failed with HTTP status 403: invalid token' },
    { status: 500, body: 'boom', text: 'transport_send failed with HTTP status 500' },
    { status: 200, body: '{broken', text: "The back end's answer to transport_send is not JSON" },
  ])('rejects with "$text" for status $status and body $body', async ({ status, body, text }) => {
    vi.stubGlobal('fetch', answer(status, body))
    const bridge = await loadBridgeAt('/?token=t')
    const outcome = await settled(bridge.invoke('transport_send', { data: '00' }))
    expect(outcome.reason).toBe(text)
  })

  it('rejects with a text when the back end cannot be reached', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))))
    const bridge = await loadBridgeAt('/?token=t')
    const outcome = await settled(bridge.invoke('window_start'))
    expect(outcome.reason).toBe('Cannot reach the back end for window_start: Failed to fetch')
  })

  it('keeps the token of the address for later page loads without it', async () => {
    await loadBridgeAt('/?token=first')
    expect(window.sessionStorage.getItem('zelvoft_door_token')).toBe('first')

    const fetchMock = answer(200, 'null')
    vi.stubGlobal('fetch', fetchMock)
    const bridge = await loadBridgeAt('/home')
    await bridge.invoke('window_start')

    const [, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit]
    expect((init.headers as Record<string, string>)['X-Zelvoft-Token']).toBe('first')
    expect(bridge.isShellPresent()).toBe(true)
  })

  it('prefers a token in the address over an older stored one', async () => {
    window.sessionStorage.setItem('zelvoft_door_token', 'old')
    await loadBridgeAt('/home?token=new')
    expect(window.sessionStorage.getItem('zelvoft_door_token')).toBe('new')
  })

  it('reports no back end when neither bridge nor token is there', async () => {
    const fetchMock = answer(200, 'null')
    vi.stubGlobal('fetch', fetchMock)
    const bridge = await loadBridgeAt('/home')

    expect(bridge.isShellPresent()).toBe(false)
    expect(bridge.hostOsType()).toBe('windows')
    expect((await settled(bridge.invoke('window_start'))).reason).toBe(bridge.NO_BACK_END_TEXT)
    expect((await settled(bridge.listen('transport_data', () => {}))).reason).toBe(bridge.NO_BACK_END_TEXT)
    expect(fetchMock).not.toHaveBeenCalled()
  })
})

describe('events through the door', () => {
  it('opens one socket with the token and resolves listen once it is open', async () => {
    const bridge = await loadBridgeAt('/?token=a%20b')
    let registered = false
    const first = bridge.listen('transport_data', () => {}).then(() => (registered = true))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(registered).toBe(false)

    FakeSocket.latest().acceptConnection()
    await first
    await bridge.listen('transport_status', () => {})

    expect(FakeSocket.instances).toHaveLength(1)
    expect(FakeSocket.latest().url).toBe(`ws://${window.location.host}/events?token=a%20b`)
  })

  it('delivers each event to the listeners of its name until they unlisten', async () => {
    const bridge = await loadBridgeAt('/?token=t')
    const data: unknown[] = []
    const statuses: unknown[] = []
    const pending = Promise.all([
      bridge.listen('transport_data', (payload) => data.push(payload)),
      bridge.listen('transport_status', (payload) => statuses.push(payload)),
    ])
    const socket = FakeSocket.latest()
    socket.acceptConnection()
    const [unlistenData] = await pending

    socket.send({ event: 'transport_data', payload: { hex: 'AA' } })
    socket.send({ event: 'transport_status', payload: 'closed' })
    socket.send({ event: 'bluetooth_data', payload: 'BB' })
    unlistenData()
    unlistenData()
    socket.send({ event: 'transport_data', payload: { hex: 'CC' } })

    expect(data).toEqual([{ hex: 'AA' }])
    expect(statuses).toEqual(['closed'])
  })

  it('removes one registration per unlisten when the same handler listens twice', async () => {
    const bridge = await loadBridgeAt('/?token=t')
    const handler = vi.fn()
    const pending = Promise.all([bridge.listen('e', handler), bridge.listen('e', handler)])
    FakeSocket.latest().acceptConnection()
    const [unlistenFirst] = await pending

    unlistenFirst()
    FakeSocket.latest().send({ event: 'e', payload: 1 })

    expect(handler).toHaveBeenCalledTimes(1)
  })

  it('drops malformed messages and keeps delivering', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const bridge = await loadBridgeAt('/?token=t')
    const handler = vi.fn()
    const pending = bridge.listen('e', handler)
    const socket = FakeSocket.latest()
    socket.acceptConnection()
    await pending

    socket.send('{not json')
    socket.send({ payload: 1 })
    socket.send('42')
    socket.send({ event: 'e' })

    expect(warn).toHaveBeenCalledTimes(3)
    expect(handler.mock.calls).toEqual([[null]])
  })

  it('delivers a batch one event at a time in order, and sums up the dropped counts', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const bridge = await loadBridgeAt('/?token=t')
    const got: unknown[] = []
    const dropped: unknown[] = []
    const pending = Promise.all([
      bridge.listen('n', (payload) => got.push(payload)),
      bridge.listen(bridge.EVENTS_DROPPED_EVENT, (payload) => dropped.push(payload)),
    ])
    const socket = FakeSocket.latest()
    socket.acceptConnection()
    await pending

    socket.send({ event: 'n', payload: 1 })
    socket.send([
      { event: 'n', payload: 2 },
      { nonsense: true },
      { event: 'n', payload: 3 },
    ])
    socket.send([{ event: 'events_dropped', payload: { count: 40 } }, { event: 'n', payload: 44 }])
    socket.send({ event: 'events_dropped', payload: { count: 2 } })

    expect(got).toEqual([1, 2, 3, 44])
    expect(dropped).toEqual([{ count: 40 }, { count: 2 }])
    expect(bridge.droppedEventCount()).toBe(42)
    expect(warn).toHaveBeenCalledWith('Dropped a malformed event message:', expect.any(String))
  })

  it('keeps calling the other listeners when one throws', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const bridge = await loadBridgeAt('/?token=t')
    const after = vi.fn()
    const pending = Promise.all([
      bridge.listen('e', () => {
        throw new Error('page bug')
      }),
      bridge.listen('e', after),
    ])
    FakeSocket.latest().acceptConnection()
    await pending

    FakeSocket.latest().send({ event: 'e', payload: 7 })

    expect(after).toHaveBeenCalledWith(7)
    expect(error).toHaveBeenCalledTimes(1)
  })

  it('reconnects after a drop with a growing delay and delivers on the new socket', async () => {
    vi.useFakeTimers()
    const bridge = await loadBridgeAt('/?token=t')
    const handler = vi.fn()
    const pending = bridge.listen('e', handler)
    FakeSocket.latest().acceptConnection()
    await pending

    FakeSocket.latest().drop()
    vi.advanceTimersByTime(bridge.EVENT_SOCKET_RETRY_FIRST_MS - 1)
    expect(FakeSocket.instances).toHaveLength(1)
    vi.advanceTimersByTime(1)
    expect(FakeSocket.instances).toHaveLength(2)

    // Refused again: the next attempt waits twice as long.
    FakeSocket.latest().drop()
    vi.advanceTimersByTime(2 * bridge.EVENT_SOCKET_RETRY_FIRST_MS - 1)
    expect(FakeSocket.instances).toHaveLength(2)
    vi.advanceTimersByTime(1)
    expect(FakeSocket.instances).toHaveLength(3)

    FakeSocket.latest().acceptConnection()
    FakeSocket.latest().send({ event: 'e', payload: 'again' })
    expect(handler).toHaveBeenCalledWith('again')
  })

  it('resolves listen when the first connection is refused, and delivers once a retry succeeds', async () => {
    vi.useFakeTimers()
    const bridge = await loadBridgeAt('/?token=t')
    const handler = vi.fn()
    const pending = bridge.listen('e', handler)

    FakeSocket.latest().drop()
    await pending

    vi.advanceTimersByTime(bridge.EVENT_SOCKET_RETRY_FIRST_MS)
    FakeSocket.latest().acceptConnection()
    FakeSocket.latest().send({ event: 'e', payload: 1 })
    expect(handler).toHaveBeenCalledWith(1)
  })

  it('never waits longer than the maximum between attempts', async () => {
    vi.useFakeTimers()
    const bridge = await loadBridgeAt('/?token=t')
    void bridge.listen('e', () => {})
    for (let attempt = 0; attempt < 12; attempt++) {
      FakeSocket.latest().drop()
      vi.advanceTimersByTime(bridge.EVENT_SOCKET_RETRY_MAX_MS)
    }
    expect(FakeSocket.instances).toHaveLength(13)
  })
})

describe('the window bridge', () => {
  function installShell() {
    let deliver: (event: string, payload: unknown) => void = () => {}
    const shell = {
      label: 'main',
      osType: 'linux',
      invoke: vi.fn(async (command: string, args: Record<string, unknown>): Promise<unknown> => ({ command, args })),
      onEvent: vi.fn((callback: (event: string, payload: unknown) => void) => {
        deliver = callback
        return () => {}
      }),
    }
    window.__ZELVOFT_SHELL__ = shell
    return { shell, emit: (event: string, payload: unknown) => deliver(event, payload) }
  }

  it('is used in preference to the door', async () => {
    const fetchMock = answer(200, 'null')
    vi.stubGlobal('fetch', fetchMock)
    const { shell } = installShell()
    const bridge = await loadBridgeAt('/?token=t')

    await expect(bridge.invoke('transport_send', { data: 'aa' })).resolves.toEqual({
      command: 'transport_send',
      args: { data: 'aa' },
    })
    await expect(bridge.invoke('get_platform')).resolves.toEqual({ command: 'get_platform', args: {} })
    expect(shell.invoke).toHaveBeenCalledTimes(2)
    expect(fetchMock).not.toHaveBeenCalled()
    expect(bridge.isShellPresent()).toBe(true)
    expect(bridge.hostOsType()).toBe('linux')
  })

  it.each([
    { reason: '传输层未初始化', text: '传输层未初始化' },
    { reason: new Error('Invalid hex: zz'), text: 'Invalid hex: zz' },
    { reason: { code: 3 }, text: '{"code":3}' },
  ])('rejects with the text $text', async ({ reason, text }) => {
    const { shell } = installShell()
    shell.invoke.mockRejectedValueOnce(reason)
    const bridge = await loadBridgeAt('/home')
    expect((await settled(bridge.invoke('transport_send'))).reason).toBe(text)
  })

  it('delivers its events by name through one subscription', async () => {
    const { shell, emit } = installShell()
    const bridge = await loadBridgeAt('/home')
    const handler = vi.fn()
    const unlisten = await bridge.listen('bluetooth_scan_update', handler)
    await bridge.listen('transport_data', () => {})

    emit('bluetooth_scan_update', [{ name: 'x' }])
    emit('transport_status', {})
    unlisten()
    emit('bluetooth_scan_update', [])

    expect(handler.mock.calls).toEqual([[[{ name: 'x' }]]])
    expect(shell.onEvent).toHaveBeenCalledTimes(1)
    expect(FakeSocket.instances).toHaveLength(0)
  })
})
