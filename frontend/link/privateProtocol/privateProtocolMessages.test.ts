import { describe, expect, it } from 'vitest'

import { privateProtocolMessages } from './privateProtocolMessages'

function keysOf(texts: object, prefix = ''): string[] {
  return Object.entries(texts).flatMap(([key, value]) =>
    typeof value === 'string' ? [`${prefix}${key}`] : keysOf(value as object, `${prefix}${key}.`),
  )
}

describe('privateProtocolMessages', () => {
  it('hold the same 154 non-empty keys in zh, en and cht', () => {
    const english = keysOf(privateProtocolMessages.en.desktop.privateProtocol)
    expect(english).toHaveLength(154)
    for (const language of ['zh', 'cht'] as const) {
      const texts = privateProtocolMessages[language].desktop.privateProtocol
      expect(keysOf(texts)).toEqual(english)
      expect(JSON.stringify(texts)).not.toContain('""')
    }
  })
})
