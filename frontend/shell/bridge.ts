// The single way the front end talks to the back end: commands by name with a JSON argument
// object, and events by name with a JSON payload. Every failure reaches the caller as the
// back end's error text (a string), whichever way the page is connected.
//
// Two ways in:
// - Inside the desktop shell's web view the shell places `window.__ZELVOFT_SHELL__` before any
//   page script runs; it is used as it is.
// - A browser that opened the loopback door (http://127.0.0.1:PORT/?token=TOKEN) reaches the
//   same commands over HTTP and receives the events over one WebSocket. The token proves that
//   the page was opened by whoever started the back end.
//
// Either way a busy back end may hand over several events at once (the door as a JSON array
// of event messages); they are delivered one by one, in order, exactly as single ones. A page
// that stopped taking events for long enough loses the oldest waiting ones: the back end then
// sends `events_dropped` with the count, which is delivered like any event and summed up in
// droppedEventCount().

import { errorText } from './utils/errorText'

export interface ShellWindowBridge {
  label: string
  osType: string
  /** Resolves with the command's value, rejects with its error text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>
  /** Delivers every event of the back end; returns the function that stops the delivery. */
  onEvent(callback: (event: string, payload: unknown) => void): () => void
}

declare global {
  interface Window {
    __ZELVOFT_SHELL__?: ShellWindowBridge
  }
}

/** Session storage keeps the token, because router navigations drop the address's query. */
export const DOOR_TOKEN_SESSION_KEY = 'zelvoft_door_token'
export const DOOR_TOKEN_HEADER = 'X-Zelvoft-Token'
/** Wait before the first reconnect of the event socket; doubled after each failure up to the max. */
export const EVENT_SOCKET_RETRY_FIRST_MS = 250
export const EVENT_SOCKET_RETRY_MAX_MS = 5000

export const NO_BACK_END_TEXT = 'The Zelvoft back end is not available: the page was opened outside the application'

/** The back end's notice that events waiting for this page were dropped: payload { count }. */
export const EVENTS_DROPPED_EVENT = 'events_dropped'

type EventHandler = (payload: unknown) => void
/** One object per registration, so the same handler registered twice is removed once per unlisten. */
interface Registration {
  handler: EventHandler
}

const doorToken = captureDoorToken()
const registrations = new Map<string, Set<Registration>>()
/** Settles once events can arrive; created by the first listen. */
let eventsReady: Promise<void> | null = null
let droppedEvents = 0

function captureDoorToken(): string | null {
  const fromAddress = new URLSearchParams(window.location.search).get('token') || null
  try {
    if (fromAddress !== null) {
      window.sessionStorage.setItem(DOOR_TOKEN_SESSION_KEY, fromAddress)
      return fromAddress
    }
    return window.sessionStorage.getItem(DOOR_TOKEN_SESSION_KEY) || null
  } catch {
    // A storage that refuses access still leaves the token of this page load usable.
    return fromAddress
  }
}

function windowBridge(): ShellWindowBridge | undefined {
  return window.__ZELVOFT_SHELL__
}

/** True when commands can reach the back end; the loopback door counts as the shell. */
export function isShellPresent(): boolean {
  return windowBridge() !== undefined || doorToken !== null
}

/** True inside the application's own window, where the shell's file dialogs can open. */
export function isShellWindow(): boolean {
  return windowBridge() !== undefined
}

/** The operating-system type that the shell announces; through the door, the product's target system. */
export function hostOsType(): string {
  return windowBridge()?.osType ?? 'windows'
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = windowBridge()
  if (shell !== undefined) {
    return shell.invoke(command, args).then(
      (value) => value as T,
      (reason: unknown) => Promise.reject(errorText(reason)),
    )
  }
  if (doorToken !== null) return invokeThroughDoor<T>(command, args, doorToken)
  return Promise.reject(NO_BACK_END_TEXT)
}

/**
 * Registers `handler` for the back end's event `event`. Resolves once events can arrive
 * (for the door: once the event socket's first connection attempt has settled), with the
 * function that removes this registration.
 */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  // Registered before waiting, so that nothing sent while the socket opens is dropped here.
  const registration: Registration = { handler: handler as EventHandler }
  let forEvent = registrations.get(event)
  if (forEvent === undefined) {
    forEvent = new Set()
    registrations.set(event, forEvent)
  }
  forEvent.add(registration)
  const unlisten = () => {
    const current = registrations.get(event)
    if (current === undefined) return
    current.delete(registration)
    if (current.size === 0) registrations.delete(event)
  }
  try {
    await startEvents()
  } catch (reason) {
    unlisten()
    throw reason
  }
  return unlisten
}

function startEvents(): Promise<void> {
  if (eventsReady !== null) return eventsReady
  const shell = windowBridge()
  if (shell !== undefined) {
    shell.onEvent(deliver)
    eventsReady = Promise.resolve()
  } else if (doorToken !== null) {
    eventsReady = openEventSocket(doorToken)
  } else {
    return Promise.reject(NO_BACK_END_TEXT)
  }
  return eventsReady
}

/** How many events the back end dropped for this page because it fell behind, since it was loaded. */
export function droppedEventCount(): number {
  return droppedEvents
}

function deliver(event: string, payload: unknown): void {
  if (event === EVENTS_DROPPED_EVENT) countDropped(payload)
  const forEvent = registrations.get(event)
  if (forEvent === undefined) return
  // A copy, so that a handler that unlistens while being called does not disturb the loop.
  for (const { handler } of [...forEvent]) {
    try {
      handler(payload)
    } catch (error) {
      // One failing page must not keep the event from the other listeners.
      console.error(`Listener of event ${event} failed:`, error)
    }
  }
}

async function invokeThroughDoor<T>(command: string, args: Record<string, unknown>, token: string): Promise<T> {
  let status: number
  let body: string
  try {
    const response = await fetch(`/invoke/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', [DOOR_TOKEN_HEADER]: token },
      body: JSON.stringify(args),
    })
    status = response.status
    body = await response.text()
  } catch (error) {
    throw `Cannot reach the back end for ${command}: ${errorText(error)}`
  }

  const parsed = parseJson(body)
  if (status === 200) {
    // An empty answer is a command without a value.
    if (body.trim() === '') return null as T
    if (!parsed.ok) throw `The back end's answer to ${command} is not JSON`
    return parsed.value as T
  }
  const backEndError = parsed.ok ? errorField(parsed.value) : undefined
  if (status === 400 && backEndError !== undefined) throw backEndError
  throw `${command} failed with HTTP status ${status}` + (backEndError !== undefined ? `: ${backEndError}` : '')
}

function openEventSocket(token: string): Promise<void> {
  const scheme = window.location.protocol === 'https:' ? 'wss:' : 'ws:'
  const address = `${scheme}//${window.location.host}/events?token=${encodeURIComponent(token)}`
  let retryDelay = EVENT_SOCKET_RETRY_FIRST_MS

  return new Promise<void>((firstAttemptSettled) => {
    const connect = () => {
      let socket: WebSocket
      try {
        socket = new WebSocket(address)
      } catch (error) {
        console.error('Cannot open the event socket:', error)
        firstAttemptSettled()
        return
      }
      socket.onopen = () => {
        retryDelay = EVENT_SOCKET_RETRY_FIRST_MS
        firstAttemptSettled()
      }
      socket.onmessage = (message: MessageEvent) => receiveEventMessage(message.data)
      // Every failure ends in close (an error is always followed by it), so reconnecting here
      // covers a refused connection as well as a dropped one.
      socket.onclose = () => {
        firstAttemptSettled()
        setTimeout(connect, retryDelay)
        retryDelay = Math.min(retryDelay * 2, EVENT_SOCKET_RETRY_MAX_MS)
      }
    }
    connect()
  })
}

function countDropped(payload: unknown): void {
  const count = typeof payload === 'object' && payload !== null ? (payload as { count?: unknown }).count : undefined
  if (typeof count !== 'number' || !Number.isFinite(count) || count < 0) return
  droppedEvents += count
  console.warn(`The back end dropped ${count} events that this page did not take in time`)
}

/** One event, or a batch of them as an array, as the door sends them. */
function receiveEventMessage(data: unknown): void {
  const parsed = typeof data === 'string' ? parseJson(data) : { ok: false as const }
  if (parsed.ok && Array.isArray(parsed.value)) {
    for (const message of parsed.value) receiveEvent(message, data)
    return
  }
  receiveEvent(parsed.ok ? parsed.value : undefined, data)
}

function receiveEvent(message: unknown, data: unknown): void {
  if (typeof message !== 'object' || message === null || typeof (message as { event?: unknown }).event !== 'string') {
    console.warn('Dropped a malformed event message:', data)
    return
  }
  const { event, payload } = message as { event: string; payload?: unknown }
  deliver(event, payload ?? null)
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) }
  } catch {
    return { ok: false }
  }
}

function errorField(value: unknown): string | undefined {
  if (typeof value !== 'object' || value === null) return undefined
  const error = (value as { error?: unknown }).error
  return typeof error === 'string' ? error : undefined
}
