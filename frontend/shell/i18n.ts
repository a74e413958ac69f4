import { createI18n } from 'vue-i18n'
import type { Catalog } from './catalogMerge'
import { STORAGE_KEYS } from './storageKeys'

// The catalogs travel inside the main script; a catalog's language code is its file's base name.
const catalogFiles = import.meta.glob<Catalog>('../lang/*.json', { eager: true, import: 'default' })
const catalogs: Record<string, Catalog> = Object.fromEntries(
  Object.entries(catalogFiles).map(([path, catalog]) => [path.replace(/^.*\//, '').replace(/\.json$/, ''), catalog]),
)

export const FALLBACK_LANGUAGE = 'zh'

export function isSupportedLanguage(code: string | null | undefined): code is string {
  return typeof code === 'string' && Object.hasOwn(catalogs, code)
}

/** Maps a web view language tag (such as "zh-TW" or "en-GB") to a catalog, when one fits. */
export function catalogForLanguageTag(tag: string): string | undefined {
  const lower = tag.toLowerCase()
  if (lower.startsWith('zh')) return /tw|hk|hant/.test(lower) ? 'cht' : 'zh'
  if (lower.startsWith('en')) return 'en'
  return undefined
}

/** The stored choice wins, then the web view's language, then the fallback. Stores nothing. */
export function chooseFirstLanguage(stored: string | null, webViewLanguage: string | undefined): string {
  if (isSupportedLanguage(stored)) return stored
  const fromWebView = webViewLanguage ? catalogForLanguageTag(webViewLanguage) : undefined
  if (isSupportedLanguage(fromWebView)) return fromWebView
  return FALLBACK_LANGUAGE
}

function readStoredLanguage(): string | null {
  try {
    return window.localStorage.getItem(STORAGE_KEYS.LANG_KEY)
  } catch {
    return null
  }
}

function webViewLanguage(): string | undefined {
  return navigator.language || navigator.languages?.[0]
}

export const appI18n = createI18n<Catalog, string, false>({
  legacy: false,
  globalInjection: true,
  locale: chooseFirstLanguage(readStoredLanguage(), webViewLanguage()),
  fallbackLocale: FALLBACK_LANGUAGE,
  messages: catalogs,
  missingWarn: false,
  fallbackWarn: false,
})

/** Catalog lookup for code outside components; a missing key yields the key itself. */
export function translate(key: string, params: Record<string, unknown> = {}): string {
  return appI18n.global.t(key, params)
}

/** Switches the language at once; false (and no change) for a code without a catalog. */
export function setLocale(code: string): boolean {
  if (!isSupportedLanguage(code)) return false
  appI18n.global.locale.value = code
  document.documentElement.setAttribute('lang', code)
  try {
    window.localStorage.setItem(STORAGE_KEYS.LANG_KEY, code)
  } catch {
    // A storage that refuses writes only costs the choice at the next start.
  }
  return true
}
