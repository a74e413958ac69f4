import { invoke } from './bridge'
import { STORAGE_KEYS } from './storageKeys'

export interface HandOverDelays {
  /** The very first start lets the splash animation play to its end. */
  firstStartMs: number
  laterStartMs: number
}

export const HAND_OVER_DELAYS: HandOverDelays = { firstStartMs: 3500, laterStartMs: 100 }

/**
 * Runs once the main page has loaded: after the delay the back end shows the main window and
 * closes the splash window; only then is the platform asked. A rejected `window_start` ends the
 * hand-over there, so the next start still counts as the first.
 */
export async function handOverToMainWindow(
  platform: { initHostPlatform(): Promise<void> },
  delays: HandOverDelays = HAND_OVER_DELAYS,
): Promise<void> {
  const flag = window.localStorage.getItem(STORAGE_KEYS.STARTUP_ANIMATION_DONE)
  const firstStart = flag === null || flag === ''
  await new Promise((resolve) => setTimeout(resolve, firstStart ? delays.firstStartMs : delays.laterStartMs))
  await invoke('window_start', {})
  void platform.initHostPlatform()
  if (firstStart) window.localStorage.setItem(STORAGE_KEYS.STARTUP_ANIMATION_DONE, 'true')
}
