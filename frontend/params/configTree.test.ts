import { describe, expect, it } from 'vitest'
import { deepMergeConfig, isEmptyConfigValue, pickPaths, removePath } from './configTree'

describe('deepMergeConfig', () => {
  it.each([
    ['records member by member', { a: 1, b: { c: 2, d: 3 } }, { b: { c: 9 } }, { a: 1, b: { c: 9, d: 3 } }],
    ['lists item by item, holes and nulls keep the base', [{ x: 1 }, { x: 2 }, { x: 3 }], [null, { x: 9 }], [{ x: 1 }, { x: 9 }, { x: 3 }]],
    ['a list onto none', undefined, [1, 2], [1, 2]],
    ['a plain value over a record', { a: 1 }, 5, 5],
    ['a record over a list', [1, 2], { a: 1 }, { a: 1 }],
  ])('merges %s', (_, base, patch, merged) => {
    expect(deepMergeConfig(base, patch)).toEqual(merged)
  })

  it('leaves both inputs untouched and shares nothing with them', () => {
    const base = { a: { b: 1 } }
    const patch = { c: { d: 2 } }
    const merged = deepMergeConfig(base, patch) as Record<string, Record<string, number>>
    merged.a!.b = 5
    merged.c!.d = 6
    expect(base).toEqual({ a: { b: 1 } })
    expect(patch).toEqual({ c: { d: 2 } })
  })

  it('ignores members named like prototype links', () => {
    const patch = JSON.parse('{"__proto__": {"polluted": 1}, "constructor": {"x": 1}, "prototype": 1, "ok": 1}')
    const merged = deepMergeConfig({}, patch) as Record<string, unknown>
    expect(Object.keys(merged)).toEqual(['ok'])
    expect(Object.getPrototypeOf(merged)).toBe(Object.prototype)
    expect(({} as Record<string, unknown>).polluted).toBeUndefined()
  })
})

describe('pickPaths and removePath', () => {
  const tree = { info: { region: 1, debug: false }, uart: { cfg: [{ baud: 9600 }, { baud: 4800 }] } }

  it('copies each defined value to the same path', () => {
    expect(pickPaths(tree, ['info.region', 'uart.cfg[1].baud', 'info.missing'])).toEqual({
      info: { region: 1 },
      uart: { cfg: [undefined, { baud: 4800 }] },
    })
  })

  it('removes a member and leaves a hole for a list item', () => {
    const picked = pickPaths(tree, ['info', 'uart'])
    removePath(picked, 'info.debug')
    removePath(picked, 'uart.cfg[0]')
    expect(picked.info).toEqual({ region: 1 })
    expect(0 in (picked.uart as { cfg: unknown[] }).cfg).toBe(false)
  })
})

describe('isEmptyConfigValue', () => {
  it.each([
    [undefined, true],
    [null, true],
    [[], true],
    [{}, true],
    [{ a: {}, b: [], c: { d: null } }, true],
    [0, false],
    ['', false],
    [false, false],
    [{ a: { b: 0 } }, false],
  ])('%j is empty: %s', (value, empty) => {
    expect(isEmptyConfigValue(value)).toBe(empty)
  })
})
