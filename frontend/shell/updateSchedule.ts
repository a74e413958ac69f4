// The automatic update check runs at most once a day, some time after the page has settled.
import { STORAGE_KEYS } from './storageKeys'

export const UPDATE_SCHEDULE = {
  /** Wait after the bar menu is mounted before the automatic check. */
  autoCheckDelayMs: 10_000,
  /** Checks at most this often. */
  checkIntervalMs: 86_400_000,
  /** Longest wait for an idle moment once the delay is over. */
  idleTimeoutMs: 5_000,
}

/** Due when never checked, when the stored time is no number, or when a day has passed. */
export function isUpdateCheckDue(stored: string | null, now: number, intervalMs = UPDATE_SCHEDULE.checkIntervalMs): boolean {
  const last = Number(stored ?? 0)
  return !(Number.isFinite(last) && now - last < intervalMs)
}

export function readLastCheckedAt(): string | null {
  try {
    return window.localStorage.getItem(STORAGE_KEYS.DESKTOP_UPDATE_LAST_CHECKED_AT)
  } catch {
    return null
  }
}

export function storeLastCheckedAt(now: number): void {
  try {
    window.localStorage.setItem(STORAGE_KEYS.DESKTOP_UPDATE_LAST_CHECKED_AT, String(now))
  } catch {
    // Without the stamp the next start checks again, which is harmless.
  }
}

/** Runs `step` in an idle moment where the web view offers idle callbacks, else at once. */
export function runWhenIdle(step: () => void, timeoutMs = UPDATE_SCHEDULE.idleTimeoutMs): () => void {
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(step, { timeout: timeoutMs })
    return () => window.cancelIdleCallback(handle)
  }
  step()
  return () => {}
}
