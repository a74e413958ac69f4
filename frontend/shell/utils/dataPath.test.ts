import { describe, expect, it } from 'vitest'
import { getByPath, setByPath } from './dataPath'

const tree = () => ({ uart: { cfg: [{ baud: 9600 }, { baud: 115200 }] }, info: { name: 'x' }, a: [[1, 2]] })

describe('getByPath', () => {
  it.each([
    { path: 'uart.cfg[1].baud', value: 115200 },
    { path: 'uart.cfg[2].baud', value: undefined },
    { path: 'uart.cfg.baud', value: undefined },
    { path: 'info[0]', value: undefined },
    { path: 'info.name', value: 'x' },
    { path: 'info.name.more.deeper', value: undefined },
    { path: 'a[0][1]', value: [1, 2] },
    { path: 'uart.cfg[x].baud', value: undefined },
    { path: '', value: undefined },
  ])('reads $path as $value', ({ path, value }) => {
    expect(getByPath(tree(), path)).toEqual(value)
  })

  it('gives undefined for a missing root', () => {
    expect(getByPath(null, 'a')).toBeUndefined()
    expect(getByPath(undefined, 'a')).toBeUndefined()
  })
})

describe('setByPath', () => {
  it('creates records on the way and a list only for an indexed segment', () => {
    const root: Record<string, unknown> = {}
    setByPath(root, 'a.b[2].c', 5)
    const list = (root.a as { b: unknown[] }).b
    expect(Array.isArray(list)).toBe(true)
    expect(list).toHaveLength(3)
    expect(list[2]).toEqual({ c: 5 })
    expect(0 in list).toBe(false)
  })

  it.each([
    { path: 'a..b', after: { a: {} } },
    { path: 'a[0][1]', after: {} },
    { path: 'a.b]', after: { a: {} } },
    { path: '', after: {} },
  ])('writes nothing for $path', ({ path, after }) => {
    const root = {}
    setByPath(root, path, 1)
    expect(root).toEqual(after)
  })

  it('replaces a record by a list for an indexed segment, and writes the last index', () => {
    const root: Record<string, unknown> = { a: { kept: false }, b: 'text' }
    setByPath(root, 'a[1]', 'v')
    setByPath(root, 'b.c', 2)
    expect(root.a).toEqual([undefined, 'v'])
    expect(root.b).toEqual({ c: 2 })
  })

  it('overwrites an existing leaf in place', () => {
    const root = tree()
    setByPath(root, 'uart.cfg[0].baud', 4800)
    expect(root.uart.cfg[0]).toEqual({ baud: 4800 })
    expect(root.uart.cfg[1]).toEqual({ baud: 115200 })
  })

  it.each(['__proto__.polluted', 'constructor.prototype.polluted', 'a.__proto__.polluted', 'list[0].prototype'])(
    'never writes through the prototype name in %s',
    (path) => {
      const root: Record<string, unknown> = {}
      setByPath(root, path, 'yes')
      expect(({} as Record<string, unknown>).polluted).toBeUndefined()
      expect(Object.getPrototypeOf(root)).toBe(Object.prototype)
    },
  )
})
