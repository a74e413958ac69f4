import { describe, expect, it } from 'vitest'
import cht from './cht.json'
import en from './en.json'
import zh from './zh.json'

function keysOf(tree: unknown, prefix = ''): string[] {
  return Object.entries(tree as Record<string, unknown>).flatMap(([key, value]) =>
    value !== null && typeof value === 'object' ? keysOf(value, `${prefix}${key}.`) : [`${prefix}${key}`],
  )
}

describe('the three catalogs', () => {
  it.each([
    ['en', en],
    ['cht', cht],
  ])('%s holds exactly the keys of zh', (_name, catalog) => {
    expect(keysOf(catalog).sort()).toEqual(keysOf(zh).sort())
  })
})
