import { describe, expect, it } from 'vitest'
import { scriptTableHeadings, scriptTableRows, type ScriptTableField } from './scriptTableRows'

const field = (key: string, slot: number, isChanged = false): ScriptTableField => ({
  key,
  type: key === 'script' ? 'card' : 'number',
  readonly: false,
  path: `script[${slot}].${key}`,
  value: 0,
  isChanged,
})

describe('scriptTableRows', () => {
  it('numbers the rows by their key and marks a row with a changed field', () => {
    const section = {
      subgroups: Array.from({ length: 17 }, (_, slot) => ({
        key: `item_${slot}`,
        fields: [field('script', slot), field('period', slot, slot === 3), field('is_open', slot)],
      })),
    }
    const rows = scriptTableRows(section)
    expect(rows.map((row) => row.slot)).toEqual(Array.from({ length: 17 }, (_, slot) => slot))
    expect(rows.filter((row) => row.changed).map((row) => row.slot)).toEqual([3])
    expect(rows[5]?.period?.path).toBe('script[5].period')
    expect(rows[5]?.port).toBeUndefined()
  })

  it('falls back to the position for a key without digits', () => {
    expect(scriptTableRows({ subgroups: [{ key: 'first', fields: [] }, { key: 'second', fields: [] }] }).map((row) => row.slot)).toEqual([0, 1])
  })

  it('heads the columns with the owner\'s labels where given', () => {
    const headings = scriptTableHeadings({ period: 'Action' }, (key) => `<${key}>`)
    expect(headings).toEqual({ id: 'ID', script: '<fields.script.payload_heading>', period: 'Action', port: '<fields.script.port>', is_open: '<fields.script.heartbeat_enable>' })
  })
})
