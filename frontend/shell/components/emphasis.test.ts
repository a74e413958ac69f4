import { describe, expect, it } from 'vitest'
import { splitEmphasis } from './emphasis'

describe('message emphasis', () => {
  it.each([
    {
      message: '将「清除」并“写入”闪存',
      parts: [
        { text: '将「', keyword: false },
        { text: '清除', keyword: true },
        { text: '」并“', keyword: false },
        { text: '写入', keyword: true },
        { text: '”闪存', keyword: false },
      ],
    },
    { message: '空的“”不是关键词', parts: [{ text: '空的“”不是关键词', keyword: false }] },
    { message: 'plain', parts: [{ text: 'plain', keyword: false }] },
    { message: '「a」', parts: [{ text: '「', keyword: false }, { text: 'a', keyword: true }, { text: '」', keyword: false }] },
  ])('splits $message', ({ message, parts }) => {
    expect(splitEmphasis(message)).toEqual(parts)
  })
})
