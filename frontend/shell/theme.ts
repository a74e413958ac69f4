// Themes are sets of style variables selected by `data-theme` on the root element; the
// component kit follows through its dark mode and its brand colours.
import { Dark, setCssVar } from 'quasar'
import { STORAGE_KEYS } from './storageKeys'

export const THEMES = ['light', 'dark', 'gray'] as const
export type ThemeName = (typeof THEMES)[number]

export const THEME_CHANGE_EVENT = 'app-theme-change'

/** Kit brand colour <- the theme variable it is taken from. */
const KIT_COLOUR_SOURCES: ReadonlyArray<readonly [string, string]> = [
  ['primary', '--color-primary'],
  ['secondary', '--color-accent'],
  ['accent', '--color-accent'],
  ['info', '--color-accent'],
  ['positive', '--color-success'],
  ['negative', '--color-danger'],
  ['warning', '--color-warning'],
  ['dark', '--color-bg-elevated'],
]

function isDarkTheme(name: string): boolean {
  return name === 'dark' || name === 'gray'
}

/** Exactly "dark" or "gray" is kept; anything else (also "Dark") is the default light theme. */
export function themeFromStoredValue(value: string | null): ThemeName {
  return value === 'dark' || value === 'gray' ? value : 'light'
}

export function getStoredTheme(): ThemeName {
  try {
    return themeFromStoredValue(window.localStorage.getItem(STORAGE_KEYS.THEME_KEY))
  } catch {
    return 'light'
  }
}

function copyBrandColours(): void {
  const computed = getComputedStyle(document.documentElement)
  for (const [kitColour, variable] of KIT_COLOUR_SOURCES) {
    const value = computed.getPropertyValue(variable).trim()
    if (value !== '') setCssVar(kitColour, value, document.body)
  }
}

/**
 * Applies a theme at once to everything on screen. The brand colours are copied after the
 * current task, when the new variables are in force; the change is announced after that.
 */
export function applyTheme(name: ThemeName): Promise<void> {
  document.documentElement.setAttribute('data-theme', name)
  try {
    window.localStorage.setItem(STORAGE_KEYS.THEME_KEY, name)
  } catch {
    // The theme still applies for this page load.
  }
  Dark.set(isDarkTheme(name))
  return new Promise((resolve) =>
    setTimeout(() => {
      copyBrandColours()
      document.dispatchEvent(new CustomEvent(THEME_CHANGE_EVENT, { detail: { theme: name } }))
      resolve()
    }, 0),
  )
}
