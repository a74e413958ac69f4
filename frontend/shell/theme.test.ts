import { Dark } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { applyTheme, getStoredTheme, THEME_CHANGE_EVENT, themeFromStoredValue } from './theme'

beforeEach(() => {
  window.localStorage.clear()
  document.documentElement.removeAttribute('data-theme')
  document.body.removeAttribute('style')
})

describe('stored theme', () => {
  it.each([
    { stored: null, theme: 'light' },
    { stored: 'light', theme: 'light' },
    { stored: 'dark', theme: 'dark' },
    { stored: 'gray', theme: 'gray' },
    { stored: 'Dark', theme: 'light' },
    { stored: 'blue', theme: 'light' },
    { stored: '', theme: 'light' },
  ])('$stored gives $theme', ({ stored, theme }) => {
    expect(themeFromStoredValue(stored)).toBe(theme)
    if (stored !== null) window.localStorage.setItem('app_theme', stored)
    expect(getStoredTheme()).toBe(theme)
  })
})

describe('applying a theme', () => {
  it.each([
    { theme: 'light', dark: false },
    { theme: 'dark', dark: true },
    { theme: 'gray', dark: true },
  ] as const)('$theme sets the attribute, the stored key and dark mode $dark', async ({ theme, dark }) => {
    const set = vi.spyOn(Dark, 'set')
    await applyTheme(theme)
    expect(document.documentElement.getAttribute('data-theme')).toBe(theme)
    expect(window.localStorage.getItem('app_theme')).toBe(theme)
    expect(set).toHaveBeenLastCalledWith(dark)
  })

  it('copies the theme variables into the kit colours, then announces the change', async () => {
    const style = document.createElement('style')
    style.textContent = `:root[data-theme="dark"] {
      --color-primary: #0a84ff; --color-accent: #64d2ff; --color-success: #32d74b;
      --color-warning: #ff9f0a; --color-danger: #ff453a; --color-bg-elevated: #2c2c2e; }`
    document.head.append(style)
    const announced: unknown[] = []
    const listener = (event: Event) => {
      announced.push((event as CustomEvent).detail)
      expect(document.body.style.getPropertyValue('--q-dark')).toBe('#2c2c2e')
    }
    document.addEventListener(THEME_CHANGE_EVENT, listener)

    const applied = applyTheme('dark')
    expect(announced).toEqual([])
    await applied

    const body = document.body.style
    expect(body.getPropertyValue('--q-primary')).toBe('#0a84ff')
    expect(body.getPropertyValue('--q-secondary')).toBe('#64d2ff')
    expect(body.getPropertyValue('--q-info')).toBe('#64d2ff')
    expect(body.getPropertyValue('--q-positive')).toBe('#32d74b')
    expect(body.getPropertyValue('--q-negative')).toBe('#ff453a')
    expect(body.getPropertyValue('--q-warning')).toBe('#ff9f0a')
    expect(announced).toEqual([{ theme: 'dark' }])
    document.removeEventListener(THEME_CHANGE_EVENT, listener)
    style.remove()
  })

  it('leaves the kit colours alone where the theme has no value', async () => {
    await applyTheme('light')
    expect(document.body.style.getPropertyValue('--q-primary')).toBe('')
  })
})
