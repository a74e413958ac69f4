import { afterEach, describe, expect, it } from 'vitest'
import { mergeIntoCatalogs } from './catalogMerge'
import { appI18n, chooseFirstLanguage, setLocale, translate } from './i18n'
import cht from '../lang/cht.json'
import en from '../lang/en.json'
import zh from '../lang/zh.json'

afterEach(() => {
  appI18n.global.locale.value = 'zh'
  window.localStorage.clear()
})

function textsOf(value: unknown, prefix = ''): Array<[string, string]> {
  if (typeof value === 'string') return [[prefix.slice(0, -1), value]]
  return Object.entries(value as object).flatMap(([key, inner]) => textsOf(inner, `${prefix}${key}.`))
}

const messages = () => appI18n.global.messages.value as Record<string, unknown>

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

// The catalog files are checked first: the merge tests below add texts to the same objects.
describe('catalogs', () => {
  it('carry the same keys in every file, in the same order', () => {
    const zhKeys = textsOf(zh).map(([key]) => key)
    expect(Object.keys(messages()).sort()).toEqual(['cht', 'en', 'zh'])
    for (const catalog of [en, cht]) {
      expect(textsOf(catalog).map(([key]) => key)).toEqual(zhKeys)
      expect(Object.keys(catalog)).toEqual(Object.keys(zh))
    }
  })

  it('show every text as written: nothing in them is taken for message syntax but placeholders', () => {
    for (const [language, catalog] of Object.entries({ zh, en, cht })) {
      setLocale(language)
      for (const [key, text] of textsOf(catalog)) {
        expect(translate(key), `${language}: ${key}`).toBe(text.replace(/\{\w+\}/g, ''))
      }
    }
  })

  it('merge further texts deeply and leave the other subsections as they were', () => {
    const moduleTextsBefore = translate('desktop.module.backHome')
    mergeIntoCatalogs({
      zh: { desktop: { privateProtocol: { title: '私有协议' } } },
      en: { desktop: { privateProtocol: { title: 'Private Protocol' } } },
      cht: { desktop: { privateProtocol: { title: '私有協議' } } },
      fr: { desktop: { privateProtocol: { title: 'ignoré' } } },
    })
    expect(translate('desktop.privateProtocol.title')).toBe('私有协议')
    setLocale('cht')
    expect(translate('desktop.privateProtocol.title')).toBe('私有協議')
    setLocale('zh')
    expect(translate('desktop.module.backHome')).toBe(moduleTextsBefore)
    expect(Object.keys(messages())).not.toContain('fr')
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

  it('fills named placeholders, and an unnamed one with nothing', () => {
    setLocale('en')
    expect(translate('msg.hex_bytes_exactly', { bytes: 4 })).toBe('Must be exactly 4 bytes of HEX')
    expect(translate('msg.hex_bytes_exactly')).toBe('Must be exactly  bytes of HEX')
  })

  it('falls back to the Chinese text for a text only the Chinese catalog has', () => {
    mergeIntoCatalogs({ zh: { only: { zh: '仅中文' } } })
    setLocale('en')
    expect(translate('only.zh')).toBe('仅中文')
  })
})
