// A component test renders as the shell does: dialogs go into the app area, texts are English,
// and timers are fake so that a case steps through delays instead of waiting for them.
import { createPinia, setActivePinia } from 'pinia'
import { vi } from 'vitest'
import { setLocale } from '../i18n'

/** A fresh start for one case (for `beforeEach`); the cleanup it returns gives real timers back. */
export function startComponentCase(): () => void {
  setLocale('en')
  setActivePinia(createPinia())
  document.body.innerHTML = '<div id="app-area"></div>'
  vi.useFakeTimers()
  return () => vi.useRealTimers()
}

export const appAreaText = (): string => document.querySelector('#app-area')!.textContent ?? ''

export const appAreaButton = (label: string): HTMLButtonElement =>
  Array.from(document.querySelectorAll<HTMLButtonElement>('#app-area button')).find((b) => b.textContent?.includes(label))!
