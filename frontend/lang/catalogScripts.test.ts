// Each catalog speaks its own language: English texts hold no Chinese characters, the Chinese
// texts hold no plain English words beside the technical terms that engineers write in English
// everywhere, and the simplified and traditional catalogs do not borrow each other's characters.
import { describe, expect, it } from 'vitest'
import { privateProtocolMessages } from '../link/privateProtocol/privateProtocolMessages'
import cht from './cht.json'
import en from './en.json'
import zh from './zh.json'

type Texts = Record<string, unknown>

function textsOf(tree: unknown, prefix = ''): [string, string][] {
  return Object.entries(tree as Texts).flatMap(([key, value]) =>
    value !== null && typeof value === 'object' ? textsOf(value, `${prefix}${key}.`) : [[`${prefix}${key}`, String(value)] as [string, string]],
  )
}

/** A language's texts as the page sees them: its catalog with the texts merged in at start. */
function catalogTexts(language: 'zh' | 'en' | 'cht', catalog: Texts): [string, string][] {
  return [...textsOf(catalog), ...textsOf({ desktop: { privateProtocol: privateProtocolMessages[language] } })]
}

const CHINESE = /[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef]/

/**
 * Words the Chinese texts keep in English: names of the field bus, frame parts and modes that
 * engineers write so in every language. Acronyms, words with digits and words with an inner
 * capital (DevEUI, AppKey, LoRaWAN, dBm) are technical by their form and need no entry.
 */
const ENGLISH_TERMS = new Set(['Modbus', 'Hex', 'Flash', 'Bootloader', 'Join', 'Request', 'Data', 'Payload', 'Header', 'pH'])

/** Text that is code rather than prose: placeholders, file names and the hex-format pattern. */
const CODE_FRAGMENTS = [/\{[^}]*\}/g, /\b[\w-]+\.json\b/g, /\[[^\]]*\]\([^)]*\)/g]

function isTechnical(word: string): boolean {
  return ENGLISH_TERMS.has(word) || !/[a-z]/.test(word) || /\d/.test(word) || /.[A-Z]/.test(word)
}

function plainEnglishWords(text: string): string[] {
  const prose = CODE_FRAGMENTS.reduce((rest, fragment) => rest.replace(fragment, ' '), text)
  return (prose.match(/[A-Za-z][A-Za-z0-9]*/g) ?? []).filter((word) => !isTechnical(word))
}

/** Characters written differently in the two Chinese scripts, simplified then traditional. */
const SCRIPT_PAIRS = '设設备備数數据據连連开開关關时時间間发發读讀写寫码碼务務这這个個为為显顯们們错錯误誤网網络絡无無线線请請选選择擇导導蓝藍启啟闭閉页頁输輸过過态態应應电電压壓频頻节節点點报報帧幀试試验驗认認删刪录錄载載级級长長类類'
const SIMPLIFIED = new Set([...SCRIPT_PAIRS].filter((_, index) => index % 2 === 0))
const TRADITIONAL = new Set([...SCRIPT_PAIRS].filter((_, index) => index % 2 === 1))

const strayCharacters = (text: string, foreign: Set<string>) => [...text].filter((character) => foreign.has(character)).join('')

describe('the language of each catalog', () => {
  it('English texts hold no Chinese characters', () => {
    expect(catalogTexts('en', en).filter(([, text]) => CHINESE.test(text))).toEqual([])
  })

  it.each([
    ['zh', zh],
    ['cht', cht],
  ] as const)('%s texts hold no plain English words', (language, catalog) => {
    const found = catalogTexts(language, catalog)
      .map(([key, text]) => [key, plainEnglishWords(text).join(' ')])
      .filter(([, words]) => words !== '')
    expect(found).toEqual([])
  })

  it.each([
    ['zh', zh, TRADITIONAL],
    ['cht', cht, SIMPLIFIED],
  ] as const)('%s texts hold no characters of the other Chinese script', (language, catalog, foreign) => {
    const found = catalogTexts(language, catalog)
      .map(([key, text]) => [key, strayCharacters(text, foreign)])
      .filter(([, characters]) => characters !== '')
    expect(found).toEqual([])
  })

  it.each([
    ['an English word', 'Serial Modbus RTU Slave Simulator', ['Serial', 'Slave', 'Simulator']],
    ['technical terms', 'AppKey (Join MIC 校验, 16B)', []],
    ['a placeholder and a file name', '请在 ota_settings.json 中填写 {name}', []],
  ])('finds %s', (_case, text, words) => {
    expect(plainEnglishWords(text)).toEqual(words)
  })
})
