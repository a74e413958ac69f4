import { afterEach, describe, expect, it } from 'vitest'
import { appI18n, chooseFirstLanguage, setLocale, translate } from './i18n'

afterEach(() => {
  appI18n.global.locale.value = 'zh'
  window.localStorage.clear()
})

describe('first language', () => {
  it.each([
    { stored: 'cht', webView: 'en-US', language: 'cht' },
    { stored: 'fr', webView: 'en-US', language: 'en' },
    { stored: null, webView: 'zh-TW', language: 'cht' },
    { stored: null, webView: 'zh-HK', language: 'cht' },
    { stored: null, webView: 'zh-Hant', language: 'cht' },
    { stored: null, webView: 'zh-Hant-CN', language: 'cht' },
    { stored: null, webView: 'zh', language: 'zh' },
    { stored: null, webView: 'zh-CN', language: 'zh' },
    { stored: null, webView: 'zh-Hans', language: 'zh' },
    { stored: null, webView: 'en', language: 'en' },
    { stored: null, webView: 'en-GB', language: 'en' },
    { stored: null, webView: 'de-DE', language: 'zh' },
    { stored: null, webView: 'ja', language: 'zh' },
    { stored: null, webView: '', language: 'zh' },
    { stored: null, webView: undefined, language: 'zh' },
  ])('stored $stored and web view $webView give $language', ({ stored, webView, language }) => {
    expect(chooseFirstLanguage(stored, webView)).toBe(language)
  })
})

describe('lookup and language change', () => {
  it('switches, stores and marks the page for a known language only', () => {
    expect(setLocale('en')).toBe(true)
    expect(translate('common.cancel')).toBe('Cancel')
    expect(window.localStorage.getItem('app_lang')).toBe('en')
    expect(document.documentElement.getAttribute('lang')).toBe('en')

    expect(setLocale('jp')).toBe(false)
    expect(translate('common.cancel')).toBe('Cancel')
    expect(window.localStorage.getItem('app_lang')).toBe('en')
  })

  it('answers the key itself for a missing key or a section', () => {
    expect(translate('common.no_such_text')).toBe('common.no_such_text')
    expect(translate('common')).toBe('common')
  })

  it('carries the same keys in every catalog', () => {
    const keysOf = (value: unknown, prefix = ''): string[] =>
      typeof value === 'object' && value !== null
        ? Object.entries(value).flatMap(([key, inner]) => keysOf(inner, `${prefix}${key}.`))
        : [prefix]
    const messages = appI18n.global.messages.value as Record<string, unknown>
    const zhKeys = keysOf(messages.zh).sort()
    expect(Object.keys(messages).sort()).toEqual(['cht', 'en', 'zh'])
    expect(keysOf(messages.en).sort()).toEqual(zhKeys)
    expect(keysOf(messages.cht).sort()).toEqual(zhKeys)
  })
})
